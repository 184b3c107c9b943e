// The command language as parsed: URL prefixes, quotes, "qfon:" words, the switches, and
// URLs that try to switch the account or set a password.
#include "main/CommandLine.h"

#include <gtest/gtest.h>

using commandline::Action;

// Runs command lines through commandline::Parse and checks the action, argument and account that
// come out. URL forms are held to stricter rules than plain switches: a password or account word
// that works alone is refused after sip: or a differently cased qfon:. Further tests cover the
// password that belongs to an account, the masking by Loggable, and the way from separate
// arguments through JoinArguments and Parse to SplitNumberAndMessage.
TEST(CommandLine, ParsesEveryForm)
{
    struct Case {
        const char* text;
        Action action;
        // A dial argument with a blank inside its quotes keeps them, so that "555 1234" can later
        // be told from a number followed by a message. "tel:555" has no blank and loses its
        // quotes.
        const char* argument;
        // 0 stands for no chosen account. A word that is no number ends there too: /account:x 123
        // still dials 123, with account 0.
        int account;
    } cases[] = {
        {"sip://200@127.0.0.1:5080/", Action::Dial, "200@127.0.0.1:5080", 0},
        {"\"tel:555\"", Action::Dial, "555", 0},
        {"CALLTO:777", Action::Dial, "777", 0},
        {"200 hello there", Action::Dial, "200 hello there", 0},
        {"  ", Action::None, "", 0},
        {"/answer", Action::Answer, "", 0},
        {"/hangupall", Action::HangupAll, "", 0},
        {"/hangupcalling", Action::HangupCalling, "", 0},
        {"/dtmf:12#", Action::Dtmf, "12#", 0},
        {"/dtmf:", Action::None, "", 0},
        {"/transfer:300", Action::Transfer, "300", 0},
        {"/password:pw", Action::Password, "pw", 0},
        {"/account:2 123", Action::Dial, "123", 2},
        {"123 /account:2", Action::Dial, "123", 2},
        {"/account:x 123", Action::Dial, "123", 0},
        {"/account:0 /answer", Action::Answer, "", 0},
        {"qfon:hangupall", Action::HangupAll, "", 0},
        {"qfon:micmute", Action::MicMute, "", 0},
        {"qfon:transfer_400", Action::Transfer, "400", 0},
        {"qfon:555", Action::Dial, "555", 0},
        {"QFON:answer", Action::Dial, "QFON:answer", 0},  // the prefix is case-sensitive
        {"qfon:/password:x", Action::Refused, "", 0},
        {"qfon:/account:1 /password:x", Action::Refused, "", 0},
        {"qfon:/hangupcalling", Action::HangupCalling, "", 0},
        {"sip:/PASSWORD:x", Action::Refused, "", 0},
        {"sip:/account:1 555", Action::Refused, "", 0},
        // Every letter case of a URL scheme is a URL.
        {"QFON:/account:1 /password:x", Action::Refused, "", 0},
        {"Qfon:/password:x", Action::Refused, "", 0},
        {"qFoN:/account:2", Action::Refused, "", 0},
        // One quoted argument stays one number; a quoted text after a number is its message.
        {"\"555 1234\"", Action::Dial, "\"555 1234\"", 0},
        {"\"sip:555 1234\"", Action::Dial, "\"555 1234\"", 0},
        {"200 \"hello there\"", Action::Dial, "200 \"hello there\"", 0},
        {"\"/password:a b\"", Action::Password, "a b", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const commandline::Command command = commandline::Parse(QString::fromUtf8(c.text));
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.argument.toStdString(), c.argument);
        EXPECT_EQ(command.account, c.account);
        // The flag belongs to the plain pairing of /account and /password. URL rows that carry
        // both are refused and must leave it clear, and /password:pw alone travels in argument
        // instead.
        EXPECT_FALSE(command.hasAccountPassword);
    }
}

TEST(CommandLine, AccountWithPasswordStoresItAndRunsNothingElse)
{
    // The account word changes what /password means: the text goes to accountPassword, and the
    // action stays None instead of Password.
    const commandline::Command command = commandline::Parse(QStringLiteral("/account:3 /password:s3cret"));
    EXPECT_EQ(command.account, 3);
    EXPECT_TRUE(command.hasAccountPassword);
    EXPECT_EQ(command.accountPassword, QStringLiteral("s3cret"));
    EXPECT_EQ(command.action, Action::None);
}

TEST(CommandLine, LoggableMasksThePassword)
{
    // The switch is found in any letter case but keeps its own spelling; only the text after the
    // colon is replaced.
    EXPECT_EQ(commandline::Loggable(QStringLiteral("/account:1 /Password:abc")), QStringLiteral("/account:1 /Password:***"));
    EXPECT_EQ(commandline::Loggable(QStringLiteral("555")), QStringLiteral("555"));
}

// Arguments joined into one command line come back whole: a number with blanks stays the
// number, a text after it is the message.
TEST(CommandLine, ArgumentsStayWhole)
{
    struct Case {
        QStringList arguments;
        const char* line;
        const char* number;
        // Several plain words after the number form one message: 200 two words gives "two words".
        const char* message;
    } cases[] = {
        {{QStringLiteral("555")}, "555", "555", ""},
        {{QStringLiteral("555 1234")}, "\"555 1234\"", "555 1234", ""},
        {{QStringLiteral("202@host"), QStringLiteral("hello there")}, "202@host \"hello there\"", "202@host", "hello there"},
        {{QStringLiteral("555 1234"), QStringLiteral("say \"hi\"")}, "\"555 1234\" \"say \\\"hi\\\"\"", "555 1234", "say \"hi\""},
        {{QStringLiteral("200"), QStringLiteral("two"), QStringLiteral("words")}, "200 two words", "200", "two words"},
        {{QStringLiteral("C:\\dir\\ x\\")}, "\"C:\\dir\\ x\\\\\"", "C:\\dir\\ x\\", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QString line = commandline::JoinArguments(c.arguments);
        EXPECT_EQ(line.toStdString(), c.line);
        const commandline::Command command = commandline::Parse(line);
        // The argument holds a number and message only for Dial, so the split below makes no sense
        // after another action.
        ASSERT_EQ(command.action, Action::Dial);
        QString number, message;
        // Parse leaves the quotes in the argument; this step uses them to find the border and then
        // removes them.
        commandline::SplitNumberAndMessage(command.argument, &number, &message);
        EXPECT_EQ(number.toStdString(), c.number);
        EXPECT_EQ(message.toStdString(), c.message);
    }
}
