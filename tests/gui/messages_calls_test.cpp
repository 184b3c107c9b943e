// The messages window placing real calls from the program's stack to sipp on 127.0.0.1:
// the tab's state lines, ending a call (BYE), the end reasons and the end-of-call commands,
// the caller-ID hiding on the wire, and a host whose name cannot be resolved (inside a
// network namespace of the test's own, so that no lookup leaves the machine).
#include "engine/CallControl.h"
#include "engine/CallData.h"
#include "engine/EngineState.h"
#include "settings/Settings.h"
#include "tests/support/Sipp.h"
#include "windows/CClosableTabCtrl.h"
#include "windows/MessagesDlg.h"
#include "windows/Transfer.h"

#include "windows/Dialer.h"

#include <QComboBox>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace siptest;
using sip::CallState;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file. The tests poll
// command output through this before the command has run, and take empty output as a sign that it
// did not run.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The header lines of the first INVITE sipp logged.
QStringList inviteHeaders(const QString& messageLog)
{
    const QString text = readFile(messageLog);
    // With MultilineOption the ^ matches after any line break, so the INVITE is found behind
    // whatever the log has in front of it.
    const qsizetype start = text.indexOf(QRegularExpression(QStringLiteral("^INVITE sip:"),
                                                            QRegularExpression::MultilineOption));
    // No INVITE gives an empty list, which the caller must check for before it looks at single
    // headers.
    if (start < 0)
        return {};
    const QString message = text.mid(start);
    // The first blank line ends the headers, with or without carriage returns. Without one, end is
    // -1 and left() returns the whole rest of the log.
    const qsizetype end = message.indexOf(QRegularExpression(QStringLiteral("\\r?\\n\\r?\\n")));
    return message.left(end).split(QRegularExpression(QStringLiteral("\\r?\\n")));
}

// Returns the whole matching lines, name included, so that a caller can count duplicates as well
// as read values. With "From" and "f" the pattern is ^(From|f)\s*:, which takes both "From: ..."
// and "f: ...". A header without a compact form is asked for by passing its name twice.
QStringList headersNamed(const QStringList& headers, const QString& name, const QString& compact)
{
    const QRegularExpression re(QStringLiteral("^(%1|%2)\\s*:").arg(name, compact),
                                QRegularExpression::CaseInsensitiveOption);
    return headers.filter(re);
}

// Runs the real window against the program's shared stack, with alice as the calling side. Stack
// events reach the window by two ways: alice->onState queues each state for onCallState, and the
// callEnded hook calls OnCallEnded directly. Tests must therefore let the event loop run, with
// waitUntil or spin, before they expect a state line.
class MessagesCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are global and outlive a test, so values left by an earlier one, such as
        // singleMode, hideCID or the commands, are put back before the window is made.
        appSettings.accountId = 0;
        appSettings.singleMode = false;
        appSettings.disableVideo = false;
        appSettings.silent = false;
        appSettings.hiddenMode = false;
        appSettings.AC = false;
        appSettings.currentAccount = SipAccount();
        appSettings.localAccount = SipAccount();
        appSettings.cmdCallBusy.clear();
        appSettings.cmdCallEnd.clear();
        alice = std::make_unique<Peer>(QStringLiteral("alice"), QString(), QString(), sip::SrtpMode::Disabled, &Stack());
        ASSERT_EQ(alice->accountStatus, sip::Success);
        // The account ids are globals too. Calls here go out through alice's local account;
        // pjAccountId stays -1 unless a test adds a server's account.
        pjLocalAccountId = alice->account;
        pjAccountId = -1;
        dlg = std::make_unique<MessagesDlg>();

        // What the main window's call-state handling does with the window, posted as there.
        alice->onState = [this](int id, const sip::CallInfo& info) {
            // For a disconnected call the data is taken here, inside the callback, and the shared
            // pointer copied into the queued lambda keeps it alive until onCallState has run. For
            // other states it stays null and onCallState looks the data up by id.
            std::shared_ptr<CallData> ended;
            if (info.state == CallState::Disconnected)
                ended = DetachCallData(id);
            // info is captured by value because the lambda runs later, from the event loop. With
            // the window as context object, calls still queued are dropped when the window is
            // destroyed.
            QMetaObject::invokeMethod(
                dlg.get(), [this, info, ended] { onCallState(info, ended.get()); }, Qt::QueuedConnection);
        };
        callControlHooks().callEnded = [this](const sip::CallInfo& info, CallData* data) {
            dlg->OnCallEnded(info, data);
        };
    }

    void TearDown() override
    {
        // Checked after each test of the fixture, whatever its subject, so a wrong lock order
        // shows up even when the window looked right.
        EXPECT_EQ(CallData::stackCallsUnderLock(), 0) << "a stack call under a call's lock";
        // The hook and onState both capture the fixture, so they are cleared before alice and the
        // window are destroyed. Otherwise a late event could reach a window that is already gone.
        callControlHooks() = {};
        alice->onState = nullptr;
        alice.reset();
        dlg.reset();
        pjLocalAccountId = -1;
        pjAccountId = -1;
    }

    // Brings the tab up to date first, because the state line needs the tab that AddTab returns. A
    // finished call gets no state line from here: OnCallEnded is left to report the end.
    void onCallState(const sip::CallInfo& info, CallData* ended)
    {
        CallData* data = ended ? ended : GetCallData(info.id);
        QString text;
        // An early state shows the status text that came with the call's info. A state without a
        // case, or an empty status text, leaves text empty and adds no line.
        switch (info.state) {
        case CallState::Calling: text = QStringLiteral("Calling..."); break;
        case CallState::Early: text = info.lastStatusText; break;
        case CallState::Connecting: text = QStringLiteral("Connecting..."); break;
        case CallState::Confirmed: text = QStringLiteral("Connected"); break;
        default: break;
        }
        const bool gone = info.state == CallState::Disconnected;
        // The tab is brought to the front once the call is being connected; a call that is still
        // calling or ringing does not take the user away from another tab.
        const bool activate = info.state == CallState::Connecting || info.state == CallState::Confirmed;
        MessagesTab* tab = dlg->AddTab(info.remoteInfo, activate, &info, data, true, gone);
        if (appSettings.singleMode && !gone)
            dlg->UpdateCallButtons(&info, data);
        if (gone)
            dlg->OnCallEnded(info, data);
        else if (tab && !text.isEmpty())
            dlg->AddMessage(tab, text, MessagesDlg::StatusLine, false);
    }

    // Opens the tab of an address and calls it.
    MessagesTab* callTab(const QString& address)
    {
        MessagesTab* tab = dlg->AddTab(address, true, nullptr, nullptr, false, false, QString());
        // The call is placed for the active tab, which is why the tab is opened with activation
        // on. Its callId is set by the time this returns, and tests check at once that it is not
        // negative.
        dlg->CallActiveTab(false);
        return tab;
    }

    QString log() const { return dlg->findChild<QTextBrowser*>(QStringLiteral("messageLog"))->toPlainText(); }
    // Buttons are found by object name, so the names used in the tests must match those the window
    // gives its widgets; findChild returns null for an unknown one.
    QPushButton* button(const char* name) const { return dlg->findChild<QPushButton*>(QLatin1String(name)); }

    // A command that writes its one argument into name.out beside it.
    QString command(const QString& name)
    {
        const QString path = dir.filePath(name + QStringLiteral(".sh"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // arg() fills %1 and leaves %s for the shell's printf, which adds no newline, so the
        // output can be compared exactly. For "end", the script end.sh writes its argument to
        // end.out.
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.out'\n").arg(dir.filePath(name)).toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    QString commandOutput(const QString& name) const { return readFile(dir.filePath(name + QStringLiteral(".out"))); }

    // Each test gets a new fixture and so an empty directory. Tests that loop must still remove
    // the output of the previous round themselves.
    QTemporaryDir dir;
    std::unique_ptr<Peer> alice;
    std::unique_ptr<MessagesDlg> dlg;
};

TEST_F(MessagesCalls, AnsweredCallShowsItsStatesAndEndsWithAByeWhicheverWayItIsEnded)
{
    // Both rounds use the same window, so each has to leave it without tabs: the checks below
    // address the tab by index 0.
    for (const char* how : {"End Call", "close box"}) {
        SCOPED_TRACE(how);
        // The dialer's call row and CONF follow the selected call.
        Dialer dialer(nullptr);
        dialer.OnInitDialog();
        auto dialerButton = [&](const char* name) { return dialer.findChild<QPushButton*>(QLatin1String(name)); };
        // Checked before the call, so that the enabled state seen later can be put down to the
        // call.
        EXPECT_FALSE(dialerButton("buttonCONF")->isEnabled());
        appSettings.cmdCallEnd = command(QStringLiteral("end"));
        QFile::remove(dir.filePath(QStringLiteral("end.out")));
        Sipp sipp(QStringLiteral("uas_answer.xml"), {});
        ASSERT_TRUE(sipp.ready) << sipp.report();
        MessagesTab* tab = callTab(sipp.uri());
        ASSERT_NE(tab, nullptr);
        ASSERT_GE(tab->callId, 0) << log().toStdString();
        EXPECT_TRUE(button("endCall")->isVisible());
        EXPECT_FALSE(button("call")->isVisible());
        EXPECT_EQ(appSettings.lastCallNumber, QStringLiteral("sipp@127.0.0.1:%1").arg(sipp.port));

        // State lines arrive through queued calls, so they show up only while waitUntil runs the
        // event loop. The checks after this need a connected call, hence the assertion.
        ASSERT_TRUE(waitUntil([&] { return log().contains(QLatin1String("Connected")); })) << log().toStdString();
        EXPECT_TRUE(log().contains(QLatin1String("Calling...")));
        EXPECT_EQ(dlg->tabIconIndex(0), 3);
        EXPECT_TRUE(button("hold")->isVisible());
        EXPECT_TRUE(dialerButton("buttonCONF")->isEnabled());
        EXPECT_TRUE(dialerButton("buttonTransfer")->isEnabled());
        EXPECT_TRUE(dialerButton("buttonHold")->isEnabled());
        // -2 is neither a call id nor the -1 of a tab without a call, so the comparison below
        // proves that GetCallDuration really filled the argument in.
        int id = -2;
        EXPECT_GE(dlg->GetCallDuration(id), 0);
        EXPECT_EQ(id, tab->callId);
        EXPECT_EQ(dlg->GetCallsCount(), 1);

        if (QLatin1String(how) == QLatin1String("End Call")) {
            QPointer<Transfer> transfer = ShowTransferDialog(dlg.get(), 0, -1, nullptr);
            button("endCall")->click();
            // A result of 0 means that sipp's scenario ran through, the closing BYE included.
            EXPECT_EQ(sipp.finish(), 0) << sipp.report();
            EXPECT_TRUE(waitUntil([&] { return log().contains(QLatin1String("Call Ended")); })) << log().toStdString();
            EXPECT_EQ(tab->callId, -1);
            EXPECT_FALSE(button("hold")->isVisible());
            EXPECT_FALSE(button("transfer")->isVisible());
            EXPECT_FALSE(dialerButton("buttonCONF")->isEnabled());
            EXPECT_FALSE(dialerButton("buttonHold")->isEnabled());
            EXPECT_TRUE(button("call")->isVisible());
            EXPECT_EQ(button("call")->text(), QStringLiteral("Call"));
            EXPECT_FALSE(button("endCall")->isVisible());
            EXPECT_EQ(dlg->tabIconIndex(0), -1);
            EXPECT_EQ(dlg->GetCallsCount(), 0);
            // Nothing is left to transfer: the open transfer dialog went with the call.
            EXPECT_EQ(Transfer::current(), nullptr);
            // The QPointer becomes null if the dialog is deleted, so either outcome is accepted:
            // deleted or merely hidden.
            EXPECT_TRUE(!transfer || transfer->isHidden());
            // The tab is kept for the next call to the same address.
            EXPECT_EQ(dlg->tabCount(), 1);
            dlg->CloseTab(0, false);
        } else {
            CClosableTabCtrl* bar = dlg->findChild<CClosableTabCtrl*>(QStringLiteral("tabs"));
            // The click goes through the real tab bar at the centre of the close box, so the
            // window has to be on screen first.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->GetCloseButtonRect(0).center());
            EXPECT_EQ(sipp.finish(), 0) << sipp.report();
            EXPECT_EQ(dlg->tabCount(), 0);
            EXPECT_TRUE(dlg->isHidden());
        }
        EXPECT_TRUE(waitUntil([&] { return commandOutput(QStringLiteral("end")) == QLatin1String("sipp"); }));
        // The stack must be rid of the call before the next round starts, so that no call overlaps
        // with the next one.
        EXPECT_TRUE(waitUntil([] { return Stack().enumCalls().empty(); }));
    }
}

TEST_F(MessagesCalls, RefusedCallsShowTheirReasonAndRunTheMatchingCommand)
{
    // A busy and a declined call both run the busy command, other refusals the end command. The
    // same 503 scenario appears twice because the text depends on the account: a call through a
    // server has "Server Failure: 503" put in front of the reason.
    const struct {
        const char* scenario;
        bool throughServer;
        const char* reason;
        bool busyCommand;
    } cases[] = {
        {"uas_busy.xml", false, "Busy Here", true},
        {"uas_decline.xml", false, "Decline", true},
        {"uas_unavailable.xml", false, "Service Unavailable", false},
        {"uas_unavailable.xml", true, "Server Failure: 503 Service Unavailable", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Both commands are set in each case, so the test shows which one is chosen and not merely
        // that one runs.
        appSettings.cmdCallBusy = command(QStringLiteral("busy"));
        appSettings.cmdCallEnd = command(QStringLiteral("end"));
        QFile::remove(dir.filePath(QStringLiteral("busy.out")));
        QFile::remove(dir.filePath(QStringLiteral("end.out")));
        Sipp sipp(QString::fromLatin1(c.scenario), {});
        ASSERT_TRUE(sipp.ready) << sipp.report();
        QString address = sipp.uri();
        if (c.throughServer) {
            // An account of a server, which the proxy (sipp) stands in for.
            sip::AccountConfig server;
            server.id = QStringLiteral("\"alice\" <sip:alice@veskara.test>");
            server.proxies = {QStringLiteral("sip:127.0.0.1:%1").arg(sipp.port)};
            server.keepAliveInterval = 0;
            server.useStun = false;
            // The new id is written straight into the global pjAccountId. It is set back to -1
            // after the account is deleted, so that nothing goes on using a deleted account.
            ASSERT_EQ(Stack().addAccount(server, &pjAccountId), sip::Success);
            address = QStringLiteral("sip:sipp@veskara.test");
        }
        MessagesTab* tab = callTab(address);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(sipp.finish(), 0) << sipp.report();
        const QString reason = QString::fromLatin1(c.reason);
        // The bracket before the reason matters: "Server Failure: 503 Service Unavailable" also
        // ends with "Service Unavailable", and without "]  " in front the direct case would accept
        // the server's text.
        EXPECT_TRUE(waitUntil([&] { return log().endsWith(QLatin1String("]  ") + reason); })) << log().toStdString();
        EXPECT_EQ(tab->callId, -1);
        const QString ran = c.busyCommand ? QStringLiteral("busy") : QStringLiteral("end");
        const QString notRan = c.busyCommand ? QStringLiteral("end") : QStringLiteral("busy");
        EXPECT_TRUE(waitUntil([&] { return commandOutput(ran) == QLatin1String("sipp"); }));
        // That something does not happen cannot be waited for, so once the expected command has
        // run, the other one is given a little more time to show up.
        spin(100);
        EXPECT_TRUE(commandOutput(notRan).isEmpty());
        dlg->CloseTab(0, false);
        if (c.throughServer) {
            Stack().deleteAccount(pjAccountId);
            pjAccountId = -1;
        }
    }
}

TEST_F(MessagesCalls, BusyEndWithoutBusyCommandRunsNoCommandAtAll)
{
    // SetUp left the busy command empty. A busy call must not fall back to the end command,
    // although that one is set.
    appSettings.cmdCallEnd = command(QStringLiteral("end"));
    Sipp sipp(QStringLiteral("uas_busy.xml"), {});
    ASSERT_TRUE(sipp.ready) << sipp.report();
    callTab(sipp.uri());
    EXPECT_EQ(sipp.finish(), 0) << sipp.report();
    EXPECT_TRUE(waitUntil([&] { return log().contains(QLatin1String("Busy Here")); }));
    spin(200);
    EXPECT_TRUE(commandOutput(QStringLiteral("end")).isEmpty());
}

TEST_F(MessagesCalls, SingleCallModeEndsTheFirstCallAndThePostDialPartTravelsWithTheCall)
{
    appSettings.singleMode = true;
    // The dialer is the window of single-call mode: its number box and call row follow the call.
    Dialer dialer(nullptr);
    dialer.OnInitDialog();
    auto dialerButton = [&](const char* name) { return dialer.findChild<QPushButton*>(QLatin1String(name)); };
    auto dialerNumber = [&] { return dialer.findChild<QComboBox*>(QStringLiteral("numberBox"))->currentText(); };
    Sipp first(QStringLiteral("uas_answer.xml"), {});
    ASSERT_TRUE(first.ready) << first.report();
    // Both answering sides are up before the first call, since the second call is placed while the
    // first is still connected. The user parts "one" and "two" tell the calls apart in the dialer.
    Sipp second(QStringLiteral("uas_answer.xml"), {});
    ASSERT_TRUE(second.ready) << second.report();
    MessagesTab* one = callTab(first.uri(QStringLiteral("one")));
    ASSERT_GE(one->callId, 0) << log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return log().contains(QLatin1String("Connected")); }));
    EXPECT_TRUE(waitUntil([&] { return dialerNumber() == QLatin1String("one"); })) << dialerNumber().toStdString();
    EXPECT_FALSE(dialerButton("buttonEndCall")->isHidden());
    EXPECT_TRUE(dialerButton("buttonCall")->isHidden());

    // callTab is not used here because the post-dial part has to be set between opening the tab
    // and calling.
    MessagesTab* two = dlg->AddTab(second.uri(QStringLiteral("two")), true);
    two->postDialPart = QStringLiteral(",55");
    dlg->CallActiveTab(false);
    ASSERT_GE(two->callId, 0) << log().toStdString();
    EXPECT_EQ(first.finish(), 0) << first.report();   // the first call got its BYE
    EXPECT_TRUE(waitUntil([&] { return one->callId == -1; }));
    {
        // The leading comma belongs to the tab's part and not to the digits: ",55" is kept with
        // the call as "55", while the last called number keeps the comma. The data is read under
        // its lock, and the block releases the lock before the waits below run the event loop
        // again.
        CallData* data = GetCallData(two->callId);
        ASSERT_NE(data, nullptr);
        std::scoped_lock guard(*data);
        EXPECT_EQ(data->postDialDigits, QStringLiteral("55"));
    }
    EXPECT_EQ(appSettings.lastCallNumber, QStringLiteral("two@127.0.0.1:%1,55").arg(second.port));

    // The log is read from the window and not from a tab, and the first call wrote "Connected" as
    // well. Making sure that the second tab is selected ties the line to the second call.
    ASSERT_EQ(dlg->GetTab(), two);
    ASSERT_TRUE(waitUntil([&] { return log().contains(QLatin1String("Connected")); })) << log().toStdString();
    EXPECT_TRUE(waitUntil([&] { return dialerNumber() == QLatin1String("two"); })) << dialerNumber().toStdString();
    dlg->OnEndCall();
    EXPECT_EQ(second.finish(), 0) << second.report();
    EXPECT_TRUE(waitUntil([&] { return two->callId == -1; }));
    EXPECT_TRUE(waitUntil([&] { return dialerNumber().isEmpty(); })) << dialerNumber().toStdString();
    EXPECT_FALSE(dialerButton("buttonCall")->isHidden());
    EXPECT_TRUE(dialerButton("buttonEndCall")->isHidden());
}

TEST_F(MessagesCalls, HiddenCallerIdSendsOneAnonymousFromAndPrivacyId)
{
    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "hidden" : "shown");
        appSettings.localAccount.hideCID = hide;
        // The declining scenario ends the call by itself, so the test has nothing to hang up.
        Sipp sipp(QStringLiteral("uas_decline.xml"), {});
        ASSERT_TRUE(sipp.ready) << sipp.report();
        callTab(sipp.uri());
        // sipp has to finish before its message log is read.
        EXPECT_EQ(sipp.finish(), 0) << sipp.report();
        const QStringList headers = inviteHeaders(sipp.messages());
        ASSERT_FALSE(headers.isEmpty()) << sipp.report();
        const QStringList from = headersNamed(headers, QStringLiteral("From"), QStringLiteral("f"));
        const QStringList privacy = headersNamed(headers, QStringLiteral("Privacy"), QStringLiteral("Privacy"));
        // Hiding must replace the From header, not add a second one. The size is asserted because
        // from[0] is read next.
        ASSERT_EQ(from.size(), 1) << headers.join(u'\n').toStdString();
        if (hide) {
            EXPECT_TRUE(from[0].contains(QLatin1String("\"Anonymous\""))) << from[0].toStdString();
            EXPECT_TRUE(from[0].contains(QLatin1String("anonymous@anonymous.invalid"))) << from[0].toStdString();
            EXPECT_FALSE(from[0].contains(QLatin1String("alice")));
            ASSERT_EQ(privacy.size(), 1);
            // The value must be exactly id: "Privacy: id" matches, "Privacy: id;critical" does
            // not.
            EXPECT_TRUE(privacy[0].contains(QRegularExpression(QStringLiteral(":\\s*id\\s*$"))))
                << privacy[0].toStdString();
        } else {
            EXPECT_TRUE(from[0].contains(QLatin1String("alice"))) << from[0].toStdString();
            EXPECT_TRUE(privacy.isEmpty());
        }
        // The end of the call has to reach the window before the tab is closed, or it would arrive
        // during the next round.
        EXPECT_TRUE(waitUntil([&] { return log().contains(QLatin1String("Decline")); }));
        dlg->CloseTab(0, false);
    }
}

// A network namespace whose resolver is 127.0.0.1, where nothing answers.
class ResolverlessNamespace {
public:
    // The process id in the name keeps test runs that go on at the same time apart.
    ResolverlessNamespace() : name(QStringLiteral("veskara-msg-%1").arg(getpid()))
    {
        etc = QStringLiteral("/etc/netns/") + name;
        ok = QDir().mkpath(etc) && write(etc + QStringLiteral("/resolv.conf"), "nameserver 127.0.0.1\n")
             && run({QStringLiteral("netns"), QStringLiteral("add"), name})
             && run({QStringLiteral("netns"), QStringLiteral("exec"), name, QStringLiteral("ip"),
                     QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
    }
    ~ResolverlessNamespace()
    {
        // Runs after a partly failed setup too, so the results are ignored: there may be no
        // namespace to delete.
        run({QStringLiteral("netns"), QStringLiteral("delete"), name});
        QDir(etc).removeRecursively();
    }

    static bool run(const QStringList& args)
    {
        QProcess ip;
        ip.start(QStringLiteral("ip"), args);
        // False covers an ip program that cannot be started, one still running after ten seconds,
        // a crash and a non-zero exit code.
        return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    }
    static bool write(const QString& path, const char* text)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) > 0;
    }

    QString name;
    QString etc;
    bool ok = false;
};

// Runs in two processes. The outer one, as root, makes the namespace and starts this program again
// inside it; the inner one finds the environment variable set and does the actual call. The test
// is skipped where no namespace can be made.
TEST(MessagesResolve, UnresolvableHostEndsWithItsOwnText)
{
    const char* const inside = "VESKARA_TEST_IN_NETNS";
    if (!qEnvironmentVariableIsSet(inside)) {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to make a network namespace";
        // Must live until the child has finished, because its destructor deletes the namespace.
        ResolverlessNamespace ns;
        if (!ns.ok)
            GTEST_SKIP() << "no network namespace could be made";
        // This very test again, inside the namespace.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(inside), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter picks this single test, which is what the "1 test" in the output check below
        // counts.
        child.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), ns.name,
                                           QCoreApplication::applicationFilePath(),
                                           QStringLiteral("--gtest_filter=MessagesResolve.*")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        // The exit code alone is not enough: it is also 0 when the inner test was skipped or the
        // filter matched nothing.
        EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 1 test"))) << out.toStdString();
        return;
    }

    // This test does not use the fixture, so it sets the globals it depends on itself.
    appSettings.accountId = 0;
    appSettings.singleMode = false;
    Peer alice(QStringLiteral("alice"), QString(), QString(), sip::SrtpMode::Disabled, &Stack());
    ASSERT_EQ(alice.accountStatus, sip::Success);
    pjLocalAccountId = alice.account;
    MessagesDlg dlg;
    std::vector<sip::CallInfo> ends;
    alice.onState = [&](int id, const sip::CallInfo& info) {
        if (info.state != CallState::Disconnected)
            return;
        // As in the fixture, the data is taken in the callback and kept alive by the queued
        // lambda.
        std::shared_ptr<CallData> data = DetachCallData(id);
        QMetaObject::invokeMethod(&dlg, [&, info, data] {
            // The wait below watches this list. The tab and its end text are filled in by the same
            // queued call, so they are complete when the wait sees the entry.
            ends.push_back(info);
            dlg.AddTab(info.remoteInfo, false, &info, data.get(), true, true);
            dlg.OnCallEnded(info, data.get());
        }, Qt::QueuedConnection);
    };
    // The top-level domain .invalid is reserved and has no hosts, so the name cannot resolve.
    dlg.AddTab(QStringLiteral("sip:bob@nohost.invalid"), true);
    dlg.CallActiveTab(false);
    // Nothing is said at the attempt; the end of the call says it.
    EXPECT_TRUE(waitUntil([&] { return !ends.empty(); }, 20000));
    const QString text = dlg.findChild<QTextBrowser*>(QStringLiteral("messageLog"))->toPlainText();
    EXPECT_TRUE(text.endsWith(QLatin1String("Cannot get IP address of the called host.")))
        << text.toStdString() << " / " << (ends.empty() ? 0 : ends[0].lastStatus) << " "
        << (ends.empty() ? std::string() : ends[0].lastStatusText.toStdString());
    // The callback refers to dlg and ends, which are destroyed before alice because they were
    // declared after it. It is removed here so that alice's end cannot call into them.
    alice.onState = nullptr;
    pjLocalAccountId = -1;
}

} // namespace
