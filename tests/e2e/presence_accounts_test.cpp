// The own presence as a watcher sees it through Kamailio, and switching the active account
// from the main menu (the main window runs inside this test program, against Kamailio).
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/Kamailio.h"
#include "e2e/fixture/Sipp.h"

#include "engine/EngineState.h"
#include "main/CmainDlg.h"
#include "settings/Settings.h"
#include "settings/Shortcut.h"
#include "sip/Sip.h"
#include "tests/support/ProgramFolders.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// The first test runs the program as a separate process while a sipp watcher subscribed to alice
// records its notifications. The second creates the main window in this process, switches from
// alice to bob by a menu command and checks registration by sending messages to both. Both take
// their accounts from settings text built here, with users and passwords from the Kamailio
// fixture. In the first test the watcher must be subscribed before the phone starts; in the second
// the settings must be loaded before the window exists.
QString AccountSection(int index, const Kamailio& server, const QString& user, bool publish)
{
    // The call with four values fills %2 to %5 in one pass, and %6 is left for the last. Index 1
    // with alice gives [Account1], with alice as both label and username.
    return QStringLiteral("[Account%1]\r\nlabel=%2\r\nserver=%3\r\nproxy=%3\r\ndomain=%4\r\nusername=%2\r\n"
                          "password=%5\r\npublish=%6\r\n")
        .arg(index)
        .arg(user, server.address(), server.domain(), server.password(user))
        .arg(publish ? 1 : 0);
}

void AimAt(Sipp& sipp, const Kamailio& server, const QString& user)
{
    // The user is the one the request is about, not its sender: the person watched or the
    // recipient of a message.
    sipp.setRemote(server.host(), server.port());
    sipp.setService(user);
    sipp.setKey(QStringLiteral("domain"), server.domain());
}

} // namespace

TEST(OwnPresence, WatcherSeesTheStateAndNote)
{
    Kamailio server;
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());
    const struct {
        const char* name;
        // This text goes into the [Settings] section just before the account's header, so a value
        // that is not empty must end with a line break.
        const char* settings;
        const char* activity;  // null: none
        const char* note;
    } cases[] = {
        {"available", "", nullptr, "Idle"},
        {"do not disturb", "denyIncoming=button\r\nDND=1\r\n", "busy", "Busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sipp watcher(QStringLiteral("uac_watch_presence.xml"));
        AimAt(watcher, server, QStringLiteral("alice"));
        ASSERT_TRUE(watcher.startBackground()) << qPrintable(watcher.errorString());
        ASSERT_TRUE(watcher.waitForMessage(QStringLiteral("Subscription-State: active")));

        Sandbox box;
        ASSERT_TRUE(writeUtf16(box.iniPath(), QStringLiteral("[Settings]\r\naccountId=1\r\n") + QLatin1String(c.settings)
                                                  + AccountSection(1, server, QStringLiteral("alice"), true)));
        Phone phone(box);
        phone.start();
        ASSERT_TRUE(box.waitForTrace(QStringLiteral("reg-state 200"), 1, 15000)) << phone.output().constData();
        EXPECT_EQ(watcher.wait(15s), 0) << qPrintable(watcher.messages());
        const QString messages = watcher.messages();
        // Only the last notification counts, since earlier ones may hold the state from before the
        // phone published. Searching for "NOTIFY sip:" finds the request line and not the CSeq
        // header, where the method ends the line.
        const QString last = messages.mid(messages.lastIndexOf(QLatin1String("NOTIFY sip:")));
        EXPECT_TRUE(last.contains(QStringLiteral(">%1</").arg(QLatin1String(c.note)))) << qPrintable(last);
        if (c.activity) {
            // Starting at the colon leaves the namespace prefix open: <rpid:busy/> matches
            // ":busy/>".
            EXPECT_TRUE(last.contains(QStringLiteral(":%1/>").arg(QLatin1String(c.activity)))) << qPrintable(last);
        } else {
            EXPECT_FALSE(last.contains(QLatin1String(":away/>")) || last.contains(QLatin1String(":busy/>")))
                << qPrintable(last);
        }
        EXPECT_TRUE(box.waitForTrace(QStringLiteral("status %1").arg(QLatin1String(c.activity ? "Do Not Disturb" : "Online"))))
            << qPrintable(box.trace().join(QLatin1Char('\n')));
        EXPECT_TRUE(run(box, {QStringLiteral("/exit")}).finished);
        // The next case watches alice again, so this phone must be gone before it starts.
        ASSERT_TRUE(phone.waitForExit());
    }
}

TEST(AccountMenu, SwitchingUnregistersTheOldAndRegistersTheNew)
{
    Kamailio server;
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    siptest::UseProgramFolders(root);
    const QString program = root.filePath(QStringLiteral("bin/veskara-phone"));
    ASSERT_TRUE(writeUtf16(root.filePath(QStringLiteral("bin/veskara-phone.ini")),
                           QStringLiteral("[Settings]\r\naccountId=1\r\n")
                               + AccountSection(1, server, QStringLiteral("alice"), false)
                               + AccountSection(2, server, QStringLiteral("bob"), false)));
    // QApplication keeps references to argc and argv, so they are declared before it and outlive
    // it.
    int argc = 1;
    char name[] = "veskara-phone";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    shortcuts.clear();
    // The window works on this global object, and the menu command below changes its accountId.
    appSettings.Init(program);
    ASSERT_EQ(appSettings.accountId, 1);

    // Whether a MESSAGE to the user reaches a registered phone (Kamailio answers 480 else).
    auto reachable = [&](const QString& user) {
        Sipp sender(QStringLiteral("uac_message.xml"));
        AimAt(sender, server, user);
        sender.setFields({{QStringLiteral("ping")}});
        if (!sender.startBackground())
            return false;
        // The phone runs in this process, so blocking here at once could keep it from answering.
        // When the sender has ended, wait only fetches its exit status.
        waitUntil([&] { return !sender.isRunning(); }, 10000);  // the phone answers meanwhile
        return sender.wait(1s) == 0;
    };

    // The callers pass pjAccountId anew at each poll, so the check follows the account when a
    // switch changes it.
    auto registered = [](int id) {
        sip::AccountInfo info;
        return Stack().accountInfo(id, &info) == 0 && info.registered;
    };
    {
        CmainDlg window;
        window.CompleteStartUp();
        ASSERT_TRUE(waitUntil([&] { return registered(pjAccountId); }, 15000));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Veskara phone - alice"));
        EXPECT_TRUE(reachable(QStringLiteral("alice")));

        // The command number is the base plus the account's number in the settings, so 2 selects
        // [Account2], bob.
        window.OnCommand(ID_ACCOUNT_SELECT + 2);
        ASSERT_TRUE(waitUntil([&] { return registered(pjAccountId); }, 15000));
        EXPECT_EQ(appSettings.accountId, 2);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Veskara phone - bob"));
        EXPECT_TRUE(reachable(QStringLiteral("bob")));
        // The message must fail here although the same check succeeded before the switch, which
        // shows that the server dropped alice's contact.
        EXPECT_FALSE(reachable(QStringLiteral("alice"))) << "the old account is unregistered";

        // A second object reads the file afresh, so it shows what is on disk and not just what
        // appSettings holds in memory.
        Settings stored;
        stored.Init(program);
        EXPECT_EQ(stored.accountId, 2) << "the choice is stored at once";
        window.DestroyWindow();
    }
    // This is checked after the scope has ended, when the window has been both closed and
    // destroyed.
    EXPECT_FALSE(Stack().isRunning());
}
