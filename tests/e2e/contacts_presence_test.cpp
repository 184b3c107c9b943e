// Presence of a contact through Kamailio: the phone (run inside this test program) subscribes
// a contact that asks for presence once its account registers, shows what a second program
// publishes for it (online, away, busy), and ends the subscription when the contact is deleted.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/IdleSession.h"
#include "e2e/fixture/Kamailio.h"
#include "e2e/fixture/LoopbackPorts.h"

#include "contacts/CListCtrl_SortItemsEx.h"
#include "contacts/Contacts.h"
#include "contacts/ContactsModel.h"
#include "engine/EngineState.h"
#include "main/CmainDlg.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"
#include "settings/Shortcut.h"
#include "sip/Sip.h"
#include "tests/support/ProgramFolders.h"

#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace e2e;

// Alice's phone lives in this process, so its contact page is read directly, while bob's runs as a
// separate program; what alice sends is judged from the server's log. Settings and contacts must
// be on disk before the window is built and started.
TEST(ContactsPresence, PublishedStatesShowAndDeletingEndsTheSubscription)
{
    if (!IdleSession::available())
        GTEST_SKIP() << "python3-dbus is not installed";
    // Before the session's bus connection, which would otherwise make an application of its own.
    int argc = 1;
    // QApplication keeps references to argc and argv, so these locals must outlive it; the name is
    // an array because argv needs writable characters.
    char name[] = "veskara-phone";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    IdleSession session;
    ASSERT_TRUE(session.start());
    Kamailio server;
    ASSERT_TRUE(server.start()) << qPrintable(server.errorString());

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    siptest::UseProgramFolders(root);
    ASSERT_TRUE(writeUtf16(root.filePath(QStringLiteral("bin/veskara-phone.ini")),
                           server.phoneSettings(QStringLiteral("alice"), freeLoopbackPort())));
    QFile contacts(root.filePath(QStringLiteral("bin/Contacts.xml")));
    ASSERT_TRUE(contacts.open(QIODevice::WriteOnly));
    // Carol is the control: she is loaded by the same registered account but has presence off.
    contacts.write("<?xml version=\"1.0\"?>\r\n<contacts><contact name=\"Bob\" number=\"bob\" presence=\"1\"/>"
                   "<contact name=\"Carol\" number=\"carol\" presence=\"0\"/></contacts>");
    // Closing flushes the buffered text, so the window loads a complete file.
    contacts.close();

    shortcuts.clear();
    appSettings.Init(siptest::ProgramFile(root));

    CmainDlg window;
    window.CompleteStartUp();
    Contacts& page = *window.pageContacts;
    ASSERT_EQ(page.model->Count(), 2);
    ContactEntry* bob = page.FindContactByNumber(QStringLiteral("bob"));
    ASSERT_TRUE(bob);
    // The id outlives the entry: after the deletion the pointer must not be followed, but a lookup
    // by id can still be made.
    const std::uint64_t bobId = bob->uid;
    ASSERT_TRUE(waitUntil([&] { return page.subscriptionsOn; }, 15000)) << "the account registers";
    // The text stops before the number, so it matches a subscription of any length; with "0"
    // appended it matches the ending one, while "expires 600" would not.
    const QString subscribed = QStringLiteral("SUBSCRIBE for sip:bob@veskara.test from sip:alice@veskara.test expires ");
    EXPECT_TRUE(waitUntil([&] { return server.logText().contains(subscribed); }, 10000));
    EXPECT_FALSE(server.logText().contains(QStringLiteral("SUBSCRIBE for sip:carol@"))) << "carol asks for no presence";
    // Looks the contact up afresh on each poll and wants state and text to match at the same
    // moment; a missing contact counts as no match.
    auto shows = [&](int state, const char* info) {
        return waitUntil([&] {
            const ContactEntry* c = page.ContactByUid(bobId);
            return c && c->presenceState == state && c->info == QLatin1String(info);
        }, 15000);
    };

    // bob's program: available, then away once its session reports no input for 3 s.
    Sandbox bobBox;
    const quint16 bobPort = freeLoopbackPort();
    ASSERT_TRUE(writeUtf16(bobBox.iniPath(), server.phoneSettings(QStringLiteral("bob"), bobPort)));
    {
        Phone bobPhone(bobBox);
        bobPhone.start({}, {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address},
                            {QStringLiteral("VESKARA_TEST_IDLE_PERIOD_MS"), QStringLiteral("25")}});
        // Online has to be seen while it lasts, since this wait fails if the state has already
        // moved on to away.
        EXPECT_TRUE(shows(4, "Idle")) << "online: " << bob->presenceState << " " << qPrintable(bob->info);
        EXPECT_TRUE(shows(3, "Away")) << "away: " << bob->presenceState << " " << qPrintable(bob->info);
        EXPECT_TRUE(run(bobBox, {QStringLiteral("/exit")}).finished);
        // The first run must be gone before its settings are rewritten and a second run starts on
        // the same port.
        EXPECT_TRUE(bobPhone.waitForExit());
    }
    // Again with do-not-disturb on: busy.
    ASSERT_TRUE(writeUtf16(bobBox.iniPath(), server.phoneSettings(QStringLiteral("bob"), bobPort,
                                                            QStringLiteral("denyIncoming=button\r\nDND=1\r\n"))));
    Phone bobPhone(bobBox);
    bobPhone.start();
    EXPECT_TRUE(shows(6, "Busy")) << "busy: " << bob->presenceState << " " << qPrintable(bob->info);

    // Deleting the contact ends its subscription at the server.
    const QModelIndex row = page.list->Proxy()->mapFromSource(page.model->index(page.model->RowOf(bob), 0));
    // The selection takes the proxy's index, because a row in the list can differ from the row in
    // the model.
    page.list->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The answer has to be in place before the command, which runs to its end before returning:
    // the lookup right after it does not wait.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    page.OnCommand(32782);
    EXPECT_EQ(page.ContactByUid(bobId), nullptr);
    EXPECT_TRUE(waitUntil([&] { return server.logText().contains(subscribed + QStringLiteral("0")); }, 10000))
        << qPrintable(server.logText().right(3000));
    EXPECT_EQ(page.model->Count(), 1);

    EXPECT_TRUE(run(bobBox, {QStringLiteral("/exit")}).finished);
    EXPECT_TRUE(bobPhone.waitForExit());
    window.DestroyWindow();
}
