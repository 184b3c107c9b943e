// The messages window without a SIP stack: tabs found by the normalised remote address, a
// tab busy with another call, the close rules, the call row and tab icons per call state,
// status lines and unread marks, and the stored geometry.
#include "main/UserMessages.h"
#include "settings/Settings.h"
#include "windows/CClosableTabCtrl.h"
#include "windows/MessagesDlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Stands in for the main window: keeps what the messages window posts to it.
class MainWindowStandIn : public QWidget {
public:
    std::vector<std::pair<int, int>> answers;   // call id, mode
    int trayNotices = 0;

protected:
    // The window posts these events instead of calling the main window directly, so answers and
    // trayNotices stay unchanged until the queue is drained. Call deliverPosted() before reading
    // either of them.
    void customEvent(QEvent* event) override
    {
        if (event->type() == UM_ANSWER_CALL) {
            // The unchecked cast relies on the type test above: an event of type UM_ANSWER_CALL
            // has to be an AnswerCallEvent.
            const auto* e = static_cast<AnswerCallEvent*>(event);
            answers.emplace_back(e->callId, e->mode);
        } else if (event->type() == UM_TRAY_NOTIFY) {
            ++trayNotices;
        }
    }
};

// Builds the call data a test hands to the window. The SIP call id is derived from the number, so
// call(7, ...) built twice with different states describes the same call, "call-7", at two
// moments. A call on hold still counts as having media; MediaStatus::None alone clears hasMedia.
sip::CallInfo call(int id, sip::CallRole role, sip::CallState state,
                   sip::MediaStatus media = sip::MediaStatus::Active)
{
    sip::CallInfo info;
    info.id = id;
    info.role = role;
    info.state = state;
    info.mediaStatus = media;
    info.hasMedia = media != sip::MediaStatus::None;
    info.callId = QStringLiteral("call-%1").arg(id);
    return info;
}

class MessagesTabs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // appSettings is global and outlives each test, so the fields the tests lean on are reset
        // here, before the window is built. Without this the disableVideo = true set in the call
        // row test would leak into the next one.
        appSettings.accountId = 0;
        appSettings.silent = false;
        appSettings.hiddenMode = false;
        appSettings.disableVideo = false;
        appSettings.singleMode = false;
        dlg = std::make_unique<MessagesDlg>(&main);
    }

    // Children are looked up by object name and used without a null check, so renaming a widget in
    // the window crashes these tests rather than failing an expectation.
    QPushButton* button(const char* name) const { return dlg->findChild<QPushButton*>(QLatin1String(name)); }
    CClosableTabCtrl* strip() const { return dlg->findChild<CClosableTabCtrl*>(QStringLiteral("tabs")); }
    QString log() const { return dlg->findChild<QTextBrowser*>(QStringLiteral("messageLog"))->toPlainText(); }
    void deliverPosted() { QCoreApplication::sendPostedEvents(); }

    // Declared before dlg and therefore destroyed after it: the window holds a pointer to this
    // object, which has to stay valid until the window is gone.
    MainWindowStandIn main;
    std::unique_ptr<MessagesDlg> dlg;
};

TEST_F(MessagesTabs, TabsAreKeyedByTheNormalisedAddress)
{
    const struct {
        const char* address;
        const char* entered;
        const char* number;
        const char* name;
        const char* params;
    } cases[] = {
        {"\"Bob Smith\" <sip:bob@10.0.0.5:5070;transport=tcp>", "", "bob@10.0.0.5:5070", "Bob Smith", ";transport=tcp"},
        {"sip:555@pbx.example", "555,12", "555@pbx.example", "555", ""},
        {"sip:carol@pbx.example", "", "carol@pbx.example", "carol", ""},
        {"sip:10.1.1.1", "", "10.1.1.1", "10.1.1.1", ""},
    };
    for (const auto& c : cases) {
        // Nothing is activated here and noShow is set, so the tabs are added in table order to a
        // window that stays hidden. The checks below count on that order: index 0 is Bob and index
        // 2 is carol.
        MessagesTab* tab = dlg->AddTab(QString::fromUtf8(c.address), false, nullptr, nullptr, true, false,
                                       QString::fromUtf8(c.entered));
        ASSERT_NE(tab, nullptr) << c.address;
        EXPECT_EQ(tab->number, QString::fromUtf8(c.number)) << c.address;
        EXPECT_EQ(tab->name, QString::fromUtf8(c.name)) << c.address;
        EXPECT_EQ(tab->uriParams, QString::fromUtf8(c.params)) << c.address;
        EXPECT_EQ(tab->enteredNumber, QString::fromUtf8(c.entered)) << c.address;
    }
    EXPECT_EQ(dlg->tabCount(), 4);
    EXPECT_TRUE(dlg->isHidden());   // noShow

    // The same party under another spelling finds its tab; findOnly never adds one.
    EXPECT_EQ(dlg->AddTab(QStringLiteral("<sip:bob@10.0.0.5:5070>"), false), dlg->GetTab(0));
    EXPECT_EQ(dlg->AddTab(QStringLiteral("sip:dave@pbx.example"), false, nullptr, nullptr, true, true), nullptr);
    EXPECT_EQ(dlg->tabCount(), 4);
    // The caption pads the name with three spaces before and two after, so it never equals
    // tab->name.
    EXPECT_EQ(strip()->tabText(0), QStringLiteral("   Bob Smith  "));

    // Activating selects the tab and names the window after it; a shown tab shows the window.
    dlg->AddTab(QStringLiteral("sip:carol@pbx.example"), true);
    // Without an index GetTab() returns the selected tab.
    EXPECT_EQ(dlg->GetTab(), dlg->GetTab(2));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("carol"));
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(MessagesTabs, TabBusyWithAnotherCallRefusesARingingCallWith486)
{
    const sip::CallInfo first = call(3, sip::CallRole::Uac, sip::CallState::Confirmed);
    MessagesTab* tab = dlg->AddTab(QStringLiteral("sip:bob@pbx.example"), false, &first, nullptr, true);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->callId, 3);
    EXPECT_EQ(tab->sipCallId, QStringLiteral("call-3"));

    const sip::CallInfo second = call(4, sip::CallRole::Uas, sip::CallState::Incoming);
    EXPECT_EQ(dlg->AddTab(QStringLiteral("\"Bob\" <sip:bob@pbx.example>"), false, &second, nullptr, true), nullptr);
    deliverPosted();
    // A negative mode carries a SIP status to refuse with: -486 is 486 Busy Here for call 4.
    EXPECT_EQ(main.answers, (std::vector<std::pair<int, int>>{{4, -486}}));
    EXPECT_EQ(dlg->tabCount(), 1);
}

TEST_F(MessagesTabs, CallRowAndTabIconFollowTheCallState)
{
    using S = sip::CallState;
    using R = sip::CallRole;
    using M = sip::MediaStatus;
    // The text column is compared just where callShown is true, which is the "ringing in" row; in
    // the other rows it has no effect. The conference button has no column because it is expected
    // to follow the transfer button.
    const struct {
        const char* what;
        R role;
        S state;
        M media;
        bool callShown;
        const char* callText;
        bool videoShown, endShown, holdShown, holdChecked, transferShown;
        int icon;
    } cases[] = {
        {"calling", R::Uac, S::Calling, M::None, false, "Call", false, true, false, false, false, 0},
        {"ringing out", R::Uac, S::Early, M::None, false, "Call", false, true, false, false, true, 0},
        {"ringing in", R::Uas, S::Incoming, M::None, true, "Answer", false, true, false, false, false, 1},
        {"connected", R::Uac, S::Confirmed, M::Active, false, "Answer", false, true, true, false, true, 3},
        {"held here", R::Uas, S::Confirmed, M::LocalHold, false, "Answer", false, true, true, true, true, 8},
        {"held there", R::Uac, S::Confirmed, M::RemoteHold, false, "Answer", false, true, true, false, true, 9},
    };
    // A child widget reports isVisible() as false while its window is hidden, so the window must
    // be up before the buttons are checked.
    dlg->show();
    int id = 0;
    for (const auto& c : cases) {
        const sip::CallInfo info = call(id, c.role, c.state, c.media);
        // Each case gets its own address and so its own tab, activated because the button row
        // shows the selected tab's call. Reusing one address would run into the busy rule instead.
        MessagesTab* tab = dlg->AddTab(QStringLiteral("sip:user%1@pbx.example").arg(id), true, &info);
        ASSERT_NE(tab, nullptr) << c.what;
        EXPECT_EQ(button("call")->isVisible(), c.callShown) << c.what;
        if (c.callShown) {
            EXPECT_EQ(button("call")->text(), QString::fromLatin1(c.callText)) << c.what;
        }
        EXPECT_EQ(button("videoCall")->isVisible(), c.videoShown) << c.what;
        EXPECT_EQ(button("endCall")->isVisible(), c.endShown) << c.what;
        EXPECT_EQ(button("hold")->isVisible(), c.holdShown) << c.what;
        EXPECT_EQ(button("hold")->isChecked(), c.holdChecked) << c.what;
        EXPECT_EQ(button("transfer")->isVisible(), c.transferShown) << c.what;
        EXPECT_EQ(button("conference")->isVisible(), c.transferShown) << c.what;
        EXPECT_EQ(dlg->tabIconIndex(dlg->tabIndex(tab)), c.icon) << c.what;
        // The counter is call id and user number in one, so the "ringing in" case is call 2 on
        // user2, which the missed call check at the end picks up again.
        ++id;
    }

    // A tab without a call offers both kinds of call; without video only the plain one.
    dlg->AddTab(QStringLiteral("sip:chat@pbx.example"), true);
    EXPECT_TRUE(button("call")->isVisible());
    EXPECT_EQ(button("call")->text(), QStringLiteral("Call"));
    EXPECT_TRUE(button("videoCall")->isVisible());
    EXPECT_FALSE(button("endCall")->isVisible());
    EXPECT_FALSE(button("hold")->isVisible());
    // -1 stands for a tab with no icon.
    EXPECT_EQ(dlg->tabIconIndex(dlg->tabIndex(dlg->GetTab())), -1);
    appSettings.disableVideo = true;
    // Changing the setting does not touch the buttons by itself; they are worked out again in this
    // call.
    dlg->UpdateCallButtons();
    EXPECT_FALSE(button("videoCall")->isVisible());

    // An incoming call that rang and ended unanswered shows as missed.
    const sip::CallInfo rang = call(2, R::Uas, S::Disconnected, M::None);
    // findOnly is set, so this returns the tab where call 2 was ringing and would give null rather
    // than a new tab if it were lost.
    MessagesTab* missed = dlg->AddTab(QStringLiteral("sip:user2@pbx.example"), false, &rang, nullptr, false, true);
    ASSERT_NE(missed, nullptr);
    // Call 2 goes from Incoming straight to Disconnected without ever being Confirmed. The tab
    // stays, loses its call id and changes its icon from 1 to 2.
    dlg->OnCallEnded(rang, nullptr);
    EXPECT_EQ(missed->callId, -1);
    EXPECT_EQ(dlg->tabIconIndex(dlg->tabIndex(missed)), 2);
}

TEST_F(MessagesTabs, CloseBoxAndMiddleClickCloseTabsAndTheLastOneHidesTheWindow)
{
    for (const char* user : {"a", "b", "c"})
        dlg->AddTab(QStringLiteral("sip:%1@pbx.example").arg(QLatin1String(user)), false);
    dlg->show();
    // The click positions below are taken from the tab bar's layout, so the window has to be on
    // screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    CClosableTabCtrl* bar = strip();

    // A press on a close box with the release elsewhere closes nothing.
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->GetCloseButtonRect(1).center());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(dlg->tabCount(), 3);

    // Removing b at index 1 moves c from index 2 to 1, which is what the next checks look at.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->GetCloseButtonRect(1).center());
    ASSERT_EQ(dlg->tabCount(), 2);
    EXPECT_EQ(dlg->GetTab(1)->number, QStringLiteral("c@pbx.example"));

    // Aimed 4 pixels inside the tab's left edge instead of at the close box rectangle, to show
    // that a middle click on the tab itself closes it.
    QTest::mouseClick(bar, Qt::MiddleButton, {}, QPoint(bar->tabRect(1).left() + 4, bar->tabRect(1).center().y()));
    ASSERT_EQ(dlg->tabCount(), 1);
    EXPECT_TRUE(dlg->isVisible());

    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->GetCloseButtonRect(0).center());
    EXPECT_EQ(dlg->tabCount(), 0);
    EXPECT_TRUE(dlg->isHidden());
    // The notice to the main window is posted, so it has not arrived when the window hides.
    deliverPosted();
    EXPECT_EQ(main.trayNotices, 1);   // the main window shows itself
}

TEST_F(MessagesTabs, EscapeSwitchesToACallTabAndCloseAllKeepsCallTabs)
{
    const sip::CallInfo connected = call(7, sip::CallRole::Uac, sip::CallState::Confirmed);
    dlg->AddTab(QStringLiteral("sip:chat1@pbx.example"), true);
    // Added without activation, so chat1 stays selected and the first Esc has a call tab to switch
    // to.
    dlg->AddTab(QStringLiteral("sip:caller@pbx.example"), false, &connected, nullptr, true);
    dlg->AddTab(QStringLiteral("sip:chat2@pbx.example"), false);
    ASSERT_TRUE(dlg->isVisible());
    ASSERT_EQ(dlg->GetTab()->number, QStringLiteral("chat1@pbx.example"));

    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->GetTab()->number, QStringLiteral("caller@pbx.example"));
    // On the call's own tab the window stays as it is.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());

    // Both chat tabs go, which moves the call tab from index 1 to 0.
    dlg->OnCloseAll();
    ASSERT_EQ(dlg->tabCount(), 1);
    EXPECT_EQ(dlg->GetTab(0)->callId, 7);
    EXPECT_FALSE(dlg->CloseTab(0, true));   // a call tab keeps its call
    EXPECT_EQ(dlg->tabCount(), 1);

    // Once the call has ended, Esc hides the window.
    dlg->OnCallEnded(call(7, sip::CallRole::Uac, sip::CallState::Disconnected), nullptr);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isHidden());
}

TEST_F(MessagesTabs, StatusLinesRepeatOnceAndUnreadMessagesMarkHiddenTabs)
{
    MessagesTab* shown = dlg->AddTab(QStringLiteral("\"Ann (desk)\" <sip:ann@pbx.example>"), true);
    MessagesTab* other = dlg->AddTab(QStringLiteral("sip:zed@pbx.example"), false);
    // Four messages give three lines: the second "Connected" repeats the line just before it and
    // is dropped, while the last one follows "hello" and is written again.
    dlg->AddMessage(shown, QStringLiteral("Connected"), MessagesDlg::StatusLine, true);
    dlg->AddMessage(shown, QStringLiteral("Connected"), MessagesDlg::StatusLine, true);
    dlg->AddMessage(shown, QStringLiteral("hello"), MessagesDlg::ReceivedMessage, true);
    dlg->AddMessage(shown, QStringLiteral("Connected"), MessagesDlg::StatusLine, true);
    // Splits at paragraph separators and newlines alike, so the line count does not depend on
    // which of them the log returns.
    const QStringList lines = log().split(QChar::ParagraphSeparator).join(u'\n').split(u'\n');
    ASSERT_EQ(lines.size(), 3) << log().toStdString();
    // The text between the brackets is left unchecked; only the frame around it and the message
    // are fixed.
    EXPECT_TRUE(lines[0].startsWith(u'[') && lines[0].endsWith(QLatin1String("]  Connected"))) << lines[0].toStdString();
    // The sender is shown as "Ann" although the tab was opened for "Ann (desk)": the part in
    // parentheses is left out of the log.
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("]  Ann: hello"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QLatin1String("Connected")));

    // This tab is not selected, so its text is kept with the tab, and the log shows it once the
    // tab is chosen.
    dlg->AddMessage(other, QStringLiteral("hi"), MessagesDlg::ReceivedMessage, true);
    EXPECT_TRUE(other->hasUnread);
    EXPECT_EQ(dlg->tabIconIndex(1), 7);
    EXPECT_FALSE(log().contains(QLatin1String("hi")));
    strip()->setCurrentIndex(1);   // as a click would
    EXPECT_FALSE(other->hasUnread);
    EXPECT_EQ(dlg->tabIconIndex(1), -1);
    EXPECT_TRUE(log().endsWith(QLatin1String("zed: hi")));
}

TEST_F(MessagesTabs, MovingAndResizingStoreTheGeometry)
{
    dlg->AddTab(QStringLiteral("sip:a@pbx.example"), true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // Created after the window is exposed, so changes reported while it was first shown are not
    // counted.
    QSignalSpy changes(dlg.get(), &MessagesDlg::settingsChanged);
    QWidget* logView = dlg->findChild<QTextBrowser*>(QStringLiteral("messageLog"));
    const QRect logBefore = logView->geometry();
    const QRect endBefore = button("endCall")->geometry();
    const QSize before = dlg->size();
    dlg->resize(640, 420);
    // The log takes the width and 80 % of the height; the call buttons keep to the right.
    EXPECT_EQ(logView->width(), logBefore.width() + 640 - before.width());
    // Integer arithmetic: a window that grows by 100 pixels in height gives the log 80 of them,
    // and one that grows by 33 gives it 26.
    EXPECT_EQ(logView->height(), logBefore.height() + (420 - before.height()) * 80 / 100);
    EXPECT_EQ(button("endCall")->x(), endBefore.x() + 640 - before.width());
    EXPECT_EQ(button("endCall")->size(), endBefore.size());
    dlg->move(123, 77);
    // The window system may carry out a move late or place the window elsewhere, so this waits and
    // compares with the actual frame position, not with 123.
    EXPECT_TRUE(QTest::qWaitFor([&] { return appSettings.messagesX == dlg->frameGeometry().x(); }));
    EXPECT_EQ(appSettings.messagesY, dlg->frameGeometry().y());
    EXPECT_EQ(appSettings.messagesW, dlg->frameGeometry().width());
    EXPECT_EQ(appSettings.messagesH, dlg->frameGeometry().height());
    // One change for the resize and one for the move; a platform that reports extra steps may add
    // more.
    EXPECT_GE(changes.count(), 2);

    // Hidden, it stores nothing.
    dlg->hide();
    const int x = appSettings.messagesX;
    // The 50 pixel offset makes the new position differ from the stored one, so a store while
    // hidden would show up.
    dlg->move(x + 50, 10);
    EXPECT_EQ(appSettings.messagesX, x);
}

} // namespace

// A right click in the message log or the input box opens their edit menu with the
// window's "Last Call" and "Close All" added.
TEST_F(MessagesTabs, EditMenusOfTheLogAndInputCarryTheWindowsCommands)
{
    dlg->AddTab(QStringLiteral("sip:bob@example.test"), true);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    for (const char* name : {"messageLog", "inputBox"}) {
        SCOPED_TRACE(name);
        auto* edit = dlg->findChild<QTextEdit*>(QLatin1String(name));
        ASSERT_NE(edit, nullptr);
        QStringList texts;
        // Queued before the event is sent, because a menu run modally blocks sendEvent() until it
        // closes. The timer then fires inside the menu's own loop, collects the texts and closes
        // it. If no menu is open, texts stays empty and the expectations fail.
        QTimer::singleShot(0, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (const QAction* action : menu->actions())
                    texts << action->text();
                menu->close();
            }
        });
        const QPoint at(10, 10);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit->viewport()->mapToGlobal(at));
        // A text edit is a scroll area and takes mouse and context menu events through its
        // viewport, so the event goes there.
        QApplication::sendEvent(edit->viewport(), &event);
        // Lets the timer fire now if the menu did not block, since its lambda refers to texts,
        // which ends with this pass of the loop.
        QCoreApplication::processEvents();
        EXPECT_TRUE(texts.contains(QStringLiteral("Last Call"))) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Close All"))) << texts.join(u'|').toStdString();
        // Searches for a part of the text because Qt's own edit actions add a mnemonic mark and
        // may add a shortcut to the caption.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains(QStringLiteral("Copy")); }))
            << "the edit commands stay: " << texts.join(u'|').toStdString();
    }
}
