// The dialer's volume area against a fake stack: slider moves reach the calls and the
// microphone and the settings, mute and unmute by moving a muted slider, the steps' range,
// nothing before the engine starts, the level meters while calls run and after, and the
// logo's clicks in the main window.
#include "windows/Dialer.h"

#include "engine/AudioLevels.h"
#include "engine/EngineState.h"
#include "main/CmainDlg.h"
#include "main/TimerIds.h"
#include "main/WindowHooks.h"
#include "settings/Settings.h"
#include "sip/Sip.h"
#include "tests/support/ProgramFolders.h"
#include "tests/support/RecordingMainDlg.h"
#include "windows/CLevelsSliderCtrl.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

namespace {

// Calls with signal levels; records the factors the levels set and reports them back.
class LevelStack : public sip::Stack {
public:
    // The stack itself always counts as running; tests switch the program's state through
    // engineStarted instead.
    bool isRunning() const override { return true; }
    std::vector<int> enumCalls() const override
    {
        // The keys of signal are the calls, so a test starts a call by adding an entry and ends it
        // by erasing one.
        std::vector<int> ids;
        for (const auto& [id, levels] : signal)
            ids.push_back(id);
        return ids;
    }
    int setCaptureLevel(float factor) override
    {
        // Every factor is kept, not just the last, so an empty list proves that the microphone was
        // never touched and a longer one that something was applied.
        capture.push_back(factor);
        return sip::Success;
    }
    float captureLevel() const override { return capture.empty() ? 1.0f : capture.back(); }
    int setCallPlaybackLevel(int callId, float factor) override
    {
        playback[callId] = factor;
        // The map holds only the latest factor per call, so repeated or equal sets would go
        // unnoticed without this count.
        ++playbackSets;
        return sip::Success;
    }
    int callPlaybackLevel(int callId, float* factor) const override
    {
        // find() leaves the map unchanged for a call that was never set; such a call reports the
        // neutral factor 1.
        const auto it = playback.find(callId);
        *factor = it == playback.end() ? 1.0f : it->second;
        return sip::Success;
    }
    // Refusing the card's own volume forces the microphone level through setCaptureLevel, where
    // tests can read it: 45 arrives as 0.45.
    int setCaptureDeviceVolume(int) override { return sip::ErrNotSupported; }
    int callSignalLevels(int callId, sip::SignalLevels* levels) const override
    {
        const auto it = signal.find(callId);
        if (it == signal.end())
            return sip::ErrNotFound;
        *levels = it->second;
        return sip::Success;
    }

    std::map<int, sip::SignalLevels> signal;  // the calls and what each one carries
    std::vector<float> capture;
    std::map<int, float> playback;
    int playbackSets = 0;
};

// The level controls' view of the same stack.
class StackTarget final : public AudioLevelTarget {
public:
    // Forwards to the stack by reference and keeps no state of its own, so the stack has to
    // outlive it.
    explicit StackTarget(LevelStack& stack) : stack(stack) {}
    bool isRunning() const override { return stack.isRunning(); }
    std::vector<int> calls() const override { return stack.enumCalls(); }
    int setCallPlaybackLevel(int callId, float factor) override { return stack.setCallPlaybackLevel(callId, factor); }
    int setCaptureDeviceVolume(int percent) override { return stack.setCaptureDeviceVolume(percent); }
    int setCaptureLevel(float factor) override { return stack.setCaptureLevel(factor); }
    LevelStack& stack;
};

// Program folders, settings and the fake stack behind the level controls.
class LevelsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        siptest::UseProgramFolders(root);
        appSettings = Settings();
        appSettings.Init(siptest::ProgramFile(root));
        // The level code holds a bare pointer to a fixture member, so TearDown takes it back
        // before the fixture is destroyed.
        SetAudioLevelTarget(&target);
    }
    void TearDown() override
    {
        SetAudioLevelTarget(nullptr);
        // A global that tests set to true; left on, it would let the next test apply and store
        // levels too early.
        engineStarted = false;
    }

    QTemporaryDir root;
    LevelStack stack;
    // Declared after stack because it is built from it, and destroyed before it for the same
    // reason.
    StackTarget target{stack};
};

// A dialer page of its own with the engine started and two calls.
class DialerLevels : public LevelsFixture
{
protected:
    void SetUp() override
    {
        // The base must run first: it replaces appSettings, which would wipe the two volumes set
        // below.
        LevelsFixture::SetUp();
        appSettings.volumeOutput = 80;
        appSettings.volumeInput = 60;
        engineStarted = true;
        // Ids 0 and 2 leave a gap, so code that counted calls from zero instead of asking for
        // their ids would miss one.
        stack.signal[0] = {};
        stack.signal[2] = {};
        page = std::make_unique<Dialer>(nullptr);
        // Signal levels are not part of AudioLevelTarget, so the page gets the stack itself for
        // its meters. This comes before OnInitDialog, as do the volumes the sliders start from.
        page->SetLevelsStack(&stack);
        page->OnInitDialog();
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    void TearDown() override
    {
        // The page is destroyed while the level target is still set, and only then does the base
        // clear it.
        page.reset();
        LevelsFixture::TearDown();
    }

    template <typename T>
    T* Child(const char* name)
    {
        // A wrong name is reported with the name itself, which a crash on the null pointer would
        // not tell.
        T* w = page->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    CLevelsSliderCtrl* Speaker() { return Child<CLevelsSliderCtrl>("speakerLevel"); }
    CLevelsSliderCtrl* Mic() { return Child<CLevelsSliderCtrl>("microphoneLevel"); }
    // The colour the user sees in the middle of a slider's channel, near its right end.
    QColor ChannelNearEnd(CLevelsSliderCtrl* slider)
    {
        const QImage image = slider->grab().toImage();
        // At nine tenths of the width, pixel 180 of 200, the channel is coloured only when the
        // meter is nearly full.
        return image.pixelColor(slider->width() * 9 / 10, slider->height() / 2);
    }

    std::unique_ptr<Dialer> page;
};

TEST_F(DialerLevels, SlidersStartFromTheSettingsAndMovesReachTheStack)
{
    EXPECT_EQ(Speaker()->value(), 80);
    EXPECT_EQ(Mic()->value(), 60);
    EXPECT_EQ(stack.playbackSets, 0) << "the stored positions are not moves";
    EXPECT_TRUE(stack.capture.empty());

    // A user's move: keys on the focused slider.
    Speaker()->setFocus();
    QTest::keyClick(Speaker(), Qt::Key_PageDown);
    // The size of a page step is left to the slider, so the test reads the new value and derives
    // the factor from it: 70 would give 0.70 for both calls.
    const int speaker = Speaker()->value();
    ASSERT_LT(speaker, 80);
    EXPECT_FLOAT_EQ(stack.playback[0], speaker / 100.0f);
    EXPECT_FLOAT_EQ(stack.playback[2], speaker / 100.0f);
    EXPECT_EQ(appSettings.volumeOutput, speaker);
    EXPECT_TRUE(stack.capture.empty()) << "the microphone is left alone";

    // A value set from code counts as a move just like a key press.
    Mic()->setValue(45);
    ASSERT_FALSE(stack.capture.empty());
    EXPECT_FLOAT_EQ(stack.capture.back(), 0.45f) << "no card volume here: the factor carries the level";
    EXPECT_EQ(appSettings.volumeInput, 45);

    // After a call's media started, the levels are applied again to every call.
    stack.playback.clear();
    // With the old factors cleared and call 5 added, whatever appears in playback can only come
    // from applying the levels again.
    stack.signal[5] = {};
    dialerHooks().applyLevels();
    EXPECT_FLOAT_EQ(stack.playback[5], speaker / 100.0f);
    EXPECT_FLOAT_EQ(stack.capture.back(), 0.45f);
}

TEST_F(DialerLevels, MuteAndMovingAMutedSliderUnmutes)
{
    const struct {
        const char* box;
        bool speaker;
    } cases[] = {{"muteSpeaker", true}, {"muteMicrophone", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        auto* box = Child<QPushButton>(c.box);
        CLevelsSliderCtrl* slider = c.speaker ? Speaker() : Mic();
        // A reference to the page's own flag, so each check below sees its current state.
        bool& muted = c.speaker ? page->speakerMuted : page->micMuted;
        // Call 2 stands for the speaker side; for the microphone the latest capture factor counts.
        auto factor = [&] { return c.speaker ? stack.playback[2] : stack.capture.back(); };
        // Taken before the first click, so comparing with it later shows that the original icon
        // came back.
        const QImage unmutedIcon = box->icon().pixmap(16).toImage();

        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_TRUE(muted);
        EXPECT_TRUE(box->isChecked());
        EXPECT_NE(box->icon().pixmap(16).toImage(), unmutedIcon) << "the muted icon";
        EXPECT_FLOAT_EQ(factor(), 0.0f);

        slider->setValue(30);
        EXPECT_FALSE(muted) << "moving the slider unmutes";
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(box->icon().pixmap(16).toImage(), unmutedIcon);
        EXPECT_FLOAT_EQ(factor(), 0.3f);
        EXPECT_EQ(c.speaker ? appSettings.volumeOutput : appSettings.volumeInput, 30);

        // The commands mute and unmute the same way.
        (c.speaker ? dialerHooks().onMuteSpeaker : dialerHooks().onMuteMicrophone)();
        // Mute through the command and unmute through the button: both work on the same flag, so
        // they can be mixed.
        EXPECT_TRUE(muted);
        EXPECT_FLOAT_EQ(factor(), 0.0f);
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_FALSE(muted);
        EXPECT_FALSE(box->isChecked());
        // Muting changed only the factor. The slider stayed at 30, so unmuting returns to 0.3.
        EXPECT_FLOAT_EQ(factor(), 0.3f);
    }
}

TEST_F(DialerLevels, StepsOfFiveNeverLeaveTheRange)
{
    // Steps that would pass an end are cut there: 97 + 5 is 102 and becomes 100, 3 - 5 is -2 and
    // becomes 0.
    const struct {
        int from;
        bool up;
        int to;
    } cases[] = {{97, true, 100}, {100, true, 100}, {50, true, 55}, {3, false, 0}, {0, false, 0}, {50, false, 45}};
    for (const bool speaker : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(speaker ? "speaker" : "mic").arg(c.from).arg(c.up).toStdString());
            CLevelsSliderCtrl* slider = speaker ? Speaker() : Mic();
            // Setting the start value may itself apply a level, so the counters are read only
            // afterwards and cover the step alone.
            slider->setValue(c.from);
            const int sets = stack.playbackSets;
            const size_t captures = stack.capture.size();
            DialerHooks& hooks = dialerHooks();
            (speaker ? (c.up ? hooks.onSpeakerUp : hooks.onSpeakerDown) : (c.up ? hooks.onMicrophoneUp : hooks.onMicrophoneDown))();
            EXPECT_EQ(slider->value(), c.to);
            EXPECT_EQ(speaker ? appSettings.volumeOutput : appSettings.volumeInput, c.to);
            const bool applied = speaker ? stack.playbackSets > sets : stack.capture.size() > captures;
            EXPECT_EQ(applied, c.from != c.to) << "a step at the end applies nothing";
        }
    }
}

TEST_F(DialerLevels, NothingAppliedOrStoredBeforeTheEngineStarts)
{
    // The fixture built the page with the engine started; switching it off here leaves the sliders
    // working with nothing behind them.
    engineStarted = false;
    Speaker()->setValue(20);
    Mic()->setValue(10);
    // Mute takes another path than a move, so it is tried as well: no factor of 0 may reach the
    // stack.
    QTest::mouseClick(Child<QPushButton>("muteMicrophone"), Qt::LeftButton);
    EXPECT_EQ(Speaker()->value(), 20) << "the slider itself moves";
    EXPECT_EQ(stack.playbackSets, 0);
    EXPECT_TRUE(stack.capture.empty());
    EXPECT_EQ(appSettings.volumeOutput, 80);
    EXPECT_EQ(appSettings.volumeInput, 60);
}

TEST_F(DialerLevels, MetersFollowTheCallsAndStopWithTheLast)
{
    // The channel's colour before any meter ran, kept to compare with once the meters have
    // stopped.
    const QColor idleChannel = ChannelNearEnd(Mic());
    // A loud microphone; the speaker muted, so what the calls play does not show.
    stack.signal[0] = {200, 95};
    // The first figure of a pair feeds the speaker meter and the second the microphone's. 250 is
    // loud, so a speaker meter at 0 can only be due to the mute.
    stack.signal[2] = {250, 10};
    QTest::mouseClick(Child<QPushButton>("muteSpeaker"), Qt::LeftButton);
    ASSERT_FALSE(page->LevelMetersRunning());
    dialerHooks().startLevelMeters();
    ASSERT_TRUE(page->LevelMetersRunning());
    // The meters fill on a timer tick, so the test waits for the first one instead of reading at
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Mic()->levelsActive; }, 5000));

    EXPECT_EQ(Mic()->SelectionEnd(), 100) << "95 on the stack's scale fills the meter";
    EXPECT_EQ(Speaker()->SelectionEnd(), 0) << "muted calls show no level";
    EXPECT_EQ(ChannelNearEnd(Mic()), QColor(255, 0, 0)) << "a full meter is red";
    EXPECT_NE(ChannelNearEnd(Speaker()), QColor(255, 0, 0));

    // Unmuted, the loudest call shows: 230 / 1.15 = 200, past the end.
    stack.signal[2] = {230, 10};
    QTest::mouseClick(Child<QPushButton>("muteSpeaker"), Qt::LeftButton);
    // Call 0 still plays 200, which would give only 173, so 200 shows that the louder call wins.
    // The value is also not cut at 100.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Speaker()->SelectionEnd() == 200; }, 5000));
    // With call 2 gone, call 0 decides both meters. 57 / 1.15 is 49.6 and 47 of 95 is 49.5
    // percent, so both read 49 with the fraction dropped.
    stack.signal[0] = {57, 47};
    stack.signal.erase(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Speaker()->SelectionEnd() == 49; }, 5000));
    EXPECT_EQ(Mic()->SelectionEnd(), 49);
    EXPECT_NE(ChannelNearEnd(Mic()), QColor(255, 0, 0));

    // The last call ends: the next tick empties the meters and stops their timer.
    stack.signal.clear();
    // No stop is called here; the timer's own tick has to notice that there are no calls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->LevelMetersRunning(); }, 5000));
    EXPECT_FALSE(Mic()->levelsActive);
    EXPECT_FALSE(Speaker()->levelsActive);
    EXPECT_EQ(Mic()->SelectionEnd(), 0);
    EXPECT_EQ(Speaker()->SelectionEnd(), 0);
    EXPECT_EQ(ChannelNearEnd(Mic()), idleChannel) << "the channel's normal look";
}

} // namespace

namespace {

using siptest::RecordingMainDlg;

using DialerInMainWindow = LevelsFixture;

TEST_F(DialerInMainWindow, AMoveArmsTheSaveTimer)
{
    RecordingMainDlg window;
    window.show();  // the engine stays stopped
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Events still queued from showing the window could arm the save timer later, so they are
    // handled before it is cleared.
    QCoreApplication::processEvents();
    // Running the handler by hand takes the timer away, so one found later was armed by the
    // slider.
    window.OnTimer(IDT_SAVE_SETTINGS);  // whatever showing it armed
    ASSERT_EQ(window.Timer(IDT_SAVE_SETTINGS), nullptr);
    auto* slider = window.pageDialer->findChild<CLevelsSliderCtrl*>(QStringLiteral("microphoneLevel"));
    ASSERT_NE(slider, nullptr);

    // Qt reports no change when a slider gets the value it already has, so the value is chosen to
    // differ from the present one. The 33 below differs from both choices.
    slider->setValue(slider->value() == 40 ? 45 : 40);
    EXPECT_EQ(window.Timer(IDT_SAVE_SETTINGS), nullptr) << "nothing stored before the engine started";
    engineStarted = true;
    slider->setValue(33);
    ASSERT_NE(window.Timer(IDT_SAVE_SETTINGS), nullptr);
    // The handler is called directly, which saves waiting for the timer to run out.
    window.OnTimer(IDT_SAVE_SETTINGS);
    // A second Settings object reads the same file, so the value has really been written and not
    // just kept in memory.
    Settings stored;
    stored.Init(siptest::ProgramFile(root));
    EXPECT_EQ(stored.volumeInput, 33);
}

TEST_F(DialerInMainWindow, LogoOpensTheWebsiteOrTheMainMenu)
{
    RecordingMainDlg window;
    window.show();  // the engine stays stopped
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* logo = window.pageDialer->findChild<QWidget*>(QStringLiteral("logo"));
    ASSERT_NE(logo, nullptr);
    EXPECT_TRUE(logo->isVisible());
    EXPECT_EQ(logo->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseClick(logo, Qt::LeftButton);
    QTest::mouseClick(logo, Qt::RightButton, Qt::ControlModifier);
    QTest::mouseClick(logo, Qt::RightButton, Qt::ShiftModifier);
    // A left click and a right click with Ctrl or Shift each give one website command, in order
    // and with nothing else between.
    EXPECT_EQ(window.commands, (std::vector<int>{ID_WEBSITE, ID_WEBSITE, ID_WEBSITE}));

    // A plain right click opens the main menu; it is closed again as soon as it shows.
    QStringList shown;
    QTimer closer;
    // The timer starts before the click because the click may not return until the menu is closed.
    // Ticks that find no open menu do nothing, so the 20 ms interval needs no tuning.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // The texts are copied before the menu closes, since its actions may be gone
            // afterwards.
            for (const QAction* action : menu->actions())
                shown.append(action->text());
            menu->close();
        }
    });
    closer.start(20);
    QTest::mouseClick(logo, Qt::RightButton);
    EXPECT_TRUE(shown.contains(QStringLiteral("Visit Website\tCtrl+W"))) << shown.join(u'|').toStdString();
    // Still the three commands from the clicks above.
    EXPECT_EQ(window.commands.size(), 3u) << "closing the menu runs nothing";
}

} // namespace
