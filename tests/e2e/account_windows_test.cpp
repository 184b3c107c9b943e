// The account and shortcuts windows used as a person uses them, on a virtual X display: the
// main window's keys open them, and an account typed into the account window and saved
// registers at Kamailio, with the password enciphered in the settings file.
#include "e2e/fixture/Fixture.h"
#include "e2e/fixture/Kamailio.h"
#include "e2e/fixture/PhoneRun.h"
#include "e2e/fixture/XDisplay.h"
#include "platform/IniFile.h"
#include "settings/Crypto.h"
#include "settings/Hex.h"

#include <gtest/gtest.h>

using namespace e2e;

namespace {

// Presses a key in the window and waits for the window it opens.
QString OpenWith(const XDisplay& display, const QString& from, const QString& key, const QString& title)
{
    if (!display.focus(from) || !display.key(key))
        return {};
    return display.waitForWindow(title);
}

// Closes the window with Escape and waits until it has gone.
bool CloseWithEscape(const XDisplay& display, const QString& window, const QString& title)
{
    return display.focus(window) && display.key(QStringLiteral("Escape"))
           && waitUntil([&] { return display.waitForWindow(title, 100) != window; }, 5000);
}

} // namespace

TEST(AccountWindows, MainWindowKeysOpenTheAccountAndShortcutsWindows)
{
    XDisplay display;
    if (!display.available())
        GTEST_SKIP() << "no virtual X display: " << display.error().toStdString();
    Sandbox box;
    WriteSettings(box, QStringLiteral("enableLocalAccount=1\r\n"));
    Phone phone(box);
    StartPhone(phone, box, {}, display.environment());
    const QString main = display.waitForWindow(QStringLiteral("Veskara phone"));
    ASSERT_FALSE(main.isEmpty()) << phone.output().constData();

    const struct {
        const char* key;
        const char* title;
    } cases[] = {{"ctrl+m", "Account"}, {"ctrl+l", "Account"}, {"ctrl+s", "Shortcuts"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QString title = QLatin1String(c.title);
        const QString window = OpenWith(display, main, QLatin1String(c.key), title);
        ASSERT_FALSE(window.isEmpty()) << phone.output().constData();
        // Asked again, the open window comes forward; no second one opens.
        ASSERT_TRUE(display.focus(main) && display.key(QLatin1String(c.key)));
        EXPECT_EQ(display.waitForWindow(title), window);
        EXPECT_TRUE(CloseWithEscape(display, window, title));
    }
    ExitPhone(phone, box);
}

TEST(AccountWindows, AnAccountTypedAndSavedRegistersWithItsPasswordEnciphered)
{
    XDisplay display;
    if (!display.available())
        GTEST_SKIP() << "no virtual X display: " << display.error().toStdString();
    Kamailio server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    const QString password = server.password(QStringLiteral("alice"));

    Sandbox box;
    WriteSettings(box);
    Phone phone(box);
    StartPhone(phone, box, {}, display.environment());
    const QString main = display.waitForWindow(QStringLiteral("Veskara phone"));
    ASSERT_FALSE(main.isEmpty()) << phone.output().constData();
    const QString account = OpenWith(display, main, QStringLiteral("ctrl+m"), QStringLiteral("Account"));
    ASSERT_FALSE(account.isEmpty()) << phone.output().constData();

    // From the first field down, as the Tab key goes: name, server, proxy, user, domain,
    // login, password; Enter presses Save.
    ASSERT_TRUE(display.focus(account));
    const QStringList fields = {QStringLiteral("Kamailio"), server.address(), server.address(),
                                QStringLiteral("alice"),    server.domain(),  QString(), password};
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            ASSERT_TRUE(display.key(QStringLiteral("Tab")));
        if (!fields[i].isEmpty())
            ASSERT_TRUE(display.type(fields[i]));
    }
    ASSERT_TRUE(display.key(QStringLiteral("Return")));

    ASSERT_TRUE(box.waitForTrace(QStringLiteral("reg-state 200"), 1, 15000))
        << box.trace().join('\n').toStdString() << phone.output().constData() << server.logText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return display.waitForWindow(QStringLiteral("Account"), 100).isEmpty(); }, 5000));

    IniFile ini(box.iniPath());
    EXPECT_EQ(ini.readString(QStringLiteral("Settings"), QStringLiteral("accountId")), QStringLiteral("1"));
    EXPECT_EQ(ini.readString(QStringLiteral("Account1"), QStringLiteral("username")), QStringLiteral("alice"));
    const QString stored = ini.readString(QStringLiteral("Account1"), QStringLiteral("password"));
    EXPECT_FALSE(stored.contains(password)) << "the password is stored in clear";
    MFC::CCrypto crypto;
    QString deciphered;
    ASSERT_TRUE(crypto.DeriveKey(BuiltInPassPhrase()));
    ASSERT_TRUE(crypto.Decrypt(HexToBytes(stored), deciphered)) << stored.toStdString();
    EXPECT_EQ(deciphered, password);
    // Nor does it reach the log.
    EXPECT_FALSE(phone.output().contains(password.toUtf8()));
    ExitPhone(phone, box);
}
