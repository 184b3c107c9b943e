// The local video preview window on the program's stack, with mediastreamer's static-picture
// camera: its pictures in a client area of exactly 320 x 240, starting and switching cameras,
// closing, and a camera that cannot start.
#include "engine/EngineState.h"
#include "engine/VideoDevice.h"
#include "settings/Settings.h"
#include "sip/Sip.h"
#include "tests/support/SipPeer.h"
#include "windows/Preview.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

using namespace siptest;

namespace {

const QString kStaticCamera = QStringLiteral("StaticImage: Static picture");

class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        alice = std::make_unique<Peer>(QStringLiteral("alice"), QString(), QString(),
                                       sip::SrtpMode::Disabled, &Stack());
        ASSERT_EQ(alice->startStatus, sip::Success);
        engineStarted = true;
        camera = FindVideoDevice(kStaticCamera);
        ASSERT_GE(camera, 0) << "the static-picture camera is missing";
        owner.show();
    }
    void TearDown() override
    {
        delete preview.data();
        engineStarted = false;
        alice.reset();
    }
    // A window as the main window makes it: owned by it and remembered by one pointer.
    Preview* open()
    {
        auto* window = new Preview(&owner);
        preview = window;
        return window;
    }
    // The window deletes itself later; outside a running event loop that waits for us.
    bool gone()
    {
        return waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return preview.isNull();
        }, 5000);
    }

    std::unique_ptr<Peer> alice;
    int camera = -1;
    QWidget owner;
    QPointer<QWidget> preview;
};

TEST_F(PreviewWindow, ShowsTheCameraPictureInAClientAreaOf320x240AtTheRightEdge)
{
    Preview* window = open();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->deviceId, -1);
    window->Start(camera);
    ASSERT_TRUE(preview);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Local Video"));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(window->size(), QSize(320, 240));
    EXPECT_EQ(window->rect(), QRect(0, 0, 320, 240));
    const QRect work = window->screen()->availableGeometry();
    EXPECT_EQ(window->frameGeometry().right(), work.right());

    ASSERT_TRUE(waitUntil([&] { return !window->Picture().isNull(); }, 10000)) << "no picture came";
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(320, 240));
    const QRgb background = window->palette().color(QPalette::Dark).rgb();
    int painted = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            painted += shown.pixel(x, y) != background;
    EXPECT_GT(painted, 320 * 240 / 2) << "the picture did not reach the window";
}

TEST_F(PreviewWindow, TheSameCameraTwiceChangesNothingAnotherReplacesTheFirst)
{
    Preview* window = open();
    window->Start(camera);
    ASSERT_TRUE(waitUntil([&] { return !window->Picture().isNull(); }, 10000));
    const QPoint placed = window->pos();

    window->Start(camera);
    EXPECT_TRUE(preview);
    EXPECT_TRUE(Stack().videoPreviewRunning(camera));
    EXPECT_EQ(window->pos(), placed);

    // The default camera is another id: the first preview has to stop for it to start
    // (the stack shows one preview at a time).
    window->Start(-1);
    spin(50);
    ASSERT_TRUE(preview);
    EXPECT_EQ(window->deviceId, -1);
    EXPECT_FALSE(Stack().videoPreviewRunning(camera));
    EXPECT_TRUE(Stack().videoPreviewRunning(-1));
}

TEST_F(PreviewWindow, ClosingStopsThePreviewAndClearsThePointer)
{
    Preview* window = open();
    window->Start(camera);
    ASSERT_TRUE(Stack().videoPreviewRunning(camera));
    window->close();
    ASSERT_TRUE(gone());
    EXPECT_FALSE(Stack().videoPreviewRunning(camera));
    // The stack can show a preview again at once.
    Preview* again = open();
    again->Start(camera);
    EXPECT_TRUE(Stack().videoPreviewRunning(camera));
}

TEST_F(PreviewWindow, ClosingAfterTheStackStoppedOnlyDestroysTheWindow)
{
    Preview* window = open();
    window->Start(camera);
    engineStarted = false;
    alice.reset();
    window->close();
    EXPECT_TRUE(gone());
}

TEST_F(PreviewWindow, ACameraThatCannotStartClosesTheWindow)
{
    Preview* window = open();
    window->Start(camera + 50);
    EXPECT_TRUE(gone());
}

} // namespace
