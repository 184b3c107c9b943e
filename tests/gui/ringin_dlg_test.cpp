// The incoming-call window: stacking and stored placement, visibility, its buttons and how it
// leaves its owner's list.
#include "windows/RinginDlg.h"

#include "settings/Settings.h"
#include "windows/Transfer.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <QPointer>

namespace {

// Stands in for the main window: the overrides record what a ringing window reports, or hand it
// data owned here. RinginDlgs() returns the list by reference, so a window that takes itself out
// is missing from the very list the tests check.
class FakeHost : public RinginHost {
public:
    void OnAnswerCall(int callId, int mode) override { answers.push_back({callId, mode}); }
    std::vector<RinginDlg*>& RinginDlgs() override { return list; }
    void SetLastAnsweredCallId(const QString& callId) override { lastAnswered = callId; }
    void RinginClosed(bool lastOne) override { closed.push_back(lastOne); }
    void RestartSaveTimer() override { ++saves; }
    QWidget* HostWindow() override { return &window; }

    // A window for a call, listed as the main window lists it.
    RinginDlg* open(int callId)
    {
        // The constructor runs before the window has its call id and before it is listed, so while
        // it runs the list holds just the windows opened earlier.
        auto* dlg = new RinginDlg(*this);
        dlg->callId = callId;
        list.push_back(dlg);
        return dlg;
    }

    QWidget window;
    std::vector<RinginDlg*> list;
    std::vector<std::pair<int, int>> answers;
    std::vector<bool> closed;
    QString lastAnswered;
    int saves = 0;
};

class Ringin : public ::testing::Test {
protected:
    void SetUp() override
    {
        appSettings.bringToFrontOnIncoming = false;
        appSettings.randomAnswerBox = false;
        appSettings.noIgnoreCall = false;
        appSettings.disableVideo = false;
        appSettings.ringinX = appSettings.ringinY = 0;
        // A ringing window stays hidden while the host window is hidden, so the host must be up
        // before a test opens one.
        host.window.show();
    }
    void TearDown() override
    {
        // Walks a copy, because CloseRinging() takes the window out of host.list and would
        // invalidate the iterators of a loop over the list itself.
        for (RinginDlg* dlg : std::vector<RinginDlg*>(host.list))
            dlg->CloseRinging();
    }
    FakeHost host;
};

TEST_F(Ringin, WindowsStackAndStoredPositionsStayOnTheScreen)
{
    RinginDlg* first = host.open(0);
    RinginDlg* second = host.open(1);
    RinginDlg* third = host.open(2);
    // Each window lands 22 pixels right of and below the one before it, so the third is 44 away
    // from the first.
    EXPECT_EQ(second->frameGeometry().topLeft() - first->frameGeometry().topLeft(), QPoint(22, 22));
    EXPECT_EQ(third->frameGeometry().topLeft() - second->frameGeometry().topLeft(), QPoint(22, 22));
    EXPECT_TRUE(first->isVisible());

    const QRect screen = QGuiApplication::primaryScreen()->virtualGeometry();
    const QSize size(300, 260);
    // QRect::right() is left + width - 1, hence the sum of left and width in the expected value.
    // On a screen of 800 by 600 at 0,0 the stored x is 1299 and the 300 wide window is pulled back
    // to 500; y = 10 fits and stays.
    appSettings.ringinX = screen.right() + 500;
    appSettings.ringinY = 10;
    EXPECT_EQ(RinginDlg::Position(size, nullptr), QPoint(screen.left() + screen.width() - size.width(), 10));
    appSettings.ringinX = screen.left() - 500;
    // The height is limited the same way: on that screen 1099 becomes 600 - 260 = 340.
    appSettings.ringinY = screen.bottom() + 500;
    EXPECT_EQ(RinginDlg::Position(size, nullptr), QPoint(screen.left(), screen.top() + screen.height() - size.height()));
}

TEST_F(Ringin, HiddenWhileTheMainWindowIsHidden)
{
    host.window.hide();
    RinginDlg* dlg = host.open(0);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(Ringin, ButtonsAnswerWithOrWithoutVideo)
{
    RinginDlg* dlg = host.open(4);
    auto* video = dlg->findChild<QPushButton*>(QStringLiteral("answerVideo"));
    ASSERT_TRUE(video);
    EXPECT_FALSE(video->isEnabled());
    dlg->SetVideo(true);
    EXPECT_TRUE(video->isEnabled());
    dlg->SetCaller(QStringLiteral("<b>Alice</b>"), QString());
    EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("callerName"))->textFormat(), Qt::PlainText);
    EXPECT_FALSE(dlg->findChild<QLabel*>(QStringLiteral("callerNumber"))->isEnabled());

    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("answer")), Qt::LeftButton);
    QTest::mouseClick(video, Qt::LeftButton);
    ASSERT_EQ(host.answers.size(), 2u);
    // Each pair is the call id and the mode: the plain button passes 0, the video button 1.
    EXPECT_EQ(host.answers[0], std::make_pair(4, 0));
    EXPECT_EQ(host.answers[1], std::make_pair(4, 1));
    EXPECT_EQ(host.list.size(), 1u);  // answering leaves the window to its owner
}

TEST_F(Ringin, TransferOpensTheRedirectDialogForItsCall)
{
    RinginDlg* dlg = host.open(6);
    auto* transfer = dlg->findChild<QPushButton*>(QStringLiteral("transfer"));
    ASSERT_TRUE(transfer);
    QTest::mouseClick(transfer, Qt::LeftButton);
    Transfer* opened = Transfer::current();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->mode, 3);
    EXPECT_EQ(opened->callId, 6);
    EXPECT_EQ(opened->windowTitle(), QStringLiteral("Call Transfer"));
    opened->OnCancel();
}

TEST_F(Ringin, VideoButtonAndHintFollowTheSettings)
{
    appSettings.disableVideo = true;
    appSettings.noIgnoreCall = true;
    RinginDlg* dlg = host.open(0);
    EXPECT_FALSE(dlg->findChild<QPushButton*>(QStringLiteral("answerVideo"))->isVisible());
    EXPECT_FALSE(dlg->findChild<QLabel*>(QStringLiteral("hint"))->isVisible());
}

TEST_F(Ringin, ClosingLeavesTheListAndOnlyTheLastStopsTheRing)
{
    // Closing destroys these windows a little later, so they are held by QPointer, which turns
    // null at that moment.
    QPointer<RinginDlg> first = host.open(0);
    QPointer<RinginDlg> second = host.open(1);
    // The first window is still listed when the second leaves, so the host hears false; closing
    // the first then empties the list and reports true.
    QTest::keyClick(second.data(), Qt::Key_Escape);
    ASSERT_EQ(host.closed.size(), 1u);
    EXPECT_FALSE(host.closed[0]);
    first->close();
    ASSERT_EQ(host.closed.size(), 2u);
    EXPECT_TRUE(host.closed[1]);
    EXPECT_TRUE(host.list.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull() && second.isNull(); }));

    // A window whose call is not listed stays.
    RinginDlg stray(host);
    stray.callId = 9;
    stray.CloseRinging();
    EXPECT_EQ(stray.callId, 9);
    EXPECT_EQ(host.closed.size(), 2u);
}

} // namespace
