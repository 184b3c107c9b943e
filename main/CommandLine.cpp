// The command language: "qfon:" words, the switches of a command line, and what to dial.
#include "main/CommandLine.h"

#include <array>
#include <utility>

namespace commandline {

namespace {

// Turns a text into a Command. Parse strips the quotes of a single quoted argument, ParseText
// takes the fixed "qfon:" words, and other text goes to ParseCommandLine, which removes the scheme
// and reads the switches. What matches no switch becomes text to dial, which SplitNumberAndMessage
// can cut into number and message. QuoteArgument and Unquote must change together, since one reads
// what the other writes. Nothing is kept between calls, and nothing is carried out here.
const QString kAccount = QStringLiteral("/account:");
const QString kPassword = QStringLiteral("/password:");

// URL schemes are case-insensitive: "QFON:" is a URL as much as "qfon:" is.
bool HasUrlScheme(const QString& text)
{
    return text.startsWith(u"sip:", Qt::CaseInsensitive) || text.startsWith(u"tel:", Qt::CaseInsensitive)
        || text.startsWith(u"callto:", Qt::CaseInsensitive) || text.startsWith(u"qfon:", Qt::CaseInsensitive);
}

// The end of the argument that starts at `from`: the first blank outside double quotes.
qsizetype ArgumentEnd(const QString& text, qsizetype from)
{
    bool quoted = false;
    qsizetype i = from;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // An escaped quote is stepped over with its backslash, so it does not switch the quoted
        // state.
        if (c == u'\\' && i + 1 < text.size() && text.at(i + 1) == u'"') {
            ++i;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && (c == u' ' || c == u'\t')) {
            break;
        }
    }
    // Without a blank outside quotes this is text.size(), also when a quote is never closed; Parse
    // relies on that to recognise a single argument.
    return i;
}

// The text without its outer quotes: "qfon:" words, else a command line.
Command ParseText(const QString& text);

// The leading decimal number of a text, 0 when there is none.
int LeadingNumber(const QString& text)
{
    // The limit is tested before each digit is added, so the result is at most 1000000009 and fits
    // an int. Longer numbers are cut: "1234567890" gives 123456789.
    qint64 n = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9' || n > 100000000)
            break;
        n = n * 10 + (c.unicode() - u'0');
    }
    return int(n);
}

Command WithArgument(Action action, const QString& argument)
{
    Command command;
    // A missing argument turns the action into None, so "qfon:transfer_" does nothing.
    command.action = argument.isEmpty() ? Action::None : action;
    command.argument = argument;
    return command;
}

} // namespace

Command Parse(const QString& input)
{
    QString text = input.trimmed();
    // One quoted argument (as the shell passes a URL) is unquoted and stays one: its blanks
    // do not split a number from a message. Quotes around several arguments are theirs.
    const bool oneArgument = text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')
        && ArgumentEnd(text, 0) == text.size();
    if (oneArgument)
        text = Unquote(text);
    Command command = ParseText(text);
    // Quoting again keeps SplitNumberAndMessage from splitting at a blank: "sip:100 hello" in
    // quotes becomes the one number "100 hello", without a message.
    if (oneArgument && command.action == Action::Dial)
        command.argument = QuoteArgument(command.argument);
    return command;
}

namespace {

Command ParseText(const QString& text)
{
    if (text.isEmpty())
        return {};
    if (!text.startsWith(u"qfon:"))
        return ParseCommandLine(text, HasUrlScheme(text));

    const QString word = text.mid(5);
    static const std::array<std::pair<const char16_t*, Action>, 10> words{{
        {u"minimize", Action::Minimize},
        {u"answer", Action::Answer},
        {u"hangupall", Action::HangupAll},
        {u"hold", Action::Hold},
        {u"micmute", Action::MicMute},
        {u"speakmute", Action::SpeakMute},
        {u"micup", Action::MicUp},
        {u"micdown", Action::MicDown},
        {u"speakup", Action::SpeakUp},
        {u"speakdown", Action::SpeakDown},
    }};
    for (const auto& [name, action] : words)
        if (word == QStringView(name)) {
            Command command;
            command.action = action;
            return command;
        }
    // The fixed words need an exact match, while this one is a prefix of 9 characters:
    // "transfer_200" gives the argument 200.
    if (word.startsWith(u"transfer_"))
        return WithArgument(Action::Transfer, word.mid(9));
    if (word.isEmpty())
        return {};
    // Other words are dialled or read as switches, still under the URL rules: "qfon:200" dials
    // 200.
    return ParseCommandLine(word, true);
}

} // namespace

Command ParseCommandLine(const QString& input, bool fromUrl)
{
    QString text = input;
    if (text.startsWith(u"tel:", Qt::CaseInsensitive) || text.startsWith(u"sip:", Qt::CaseInsensitive))
        text.remove(0, 4);
    else if (text.startsWith(u"callto:", Qt::CaseInsensitive))
        text.remove(0, 7);
    if (text.startsWith(u"//")) {
        text.remove(0, 2);
        if (text.endsWith(u'/'))
            text.chop(1);
    }

    Command command;
    // A URL may come from any web page: it must not change the account or its password.
    if (fromUrl && (text.contains(kAccount, Qt::CaseInsensitive) || text.contains(kPassword, Qt::CaseInsensitive))) {
        command.action = Action::Refused;
        return command;
    }

    // The switch may stand before or after the number. Its value ends at the first blank, and the
    // switch is then cut out so that the rest parses as if it had not been there.
    const qsizetype p = text.indexOf(kAccount);
    if (p >= 0) {
        QString value = text.mid(p + kAccount.size());
        const qsizetype space = value.indexOf(u' ');
        if (space >= 0)
            value.truncate(space);
        if (!value.isEmpty()) {
            command.account = LeadingNumber(value);
            const qsizetype pw = text.indexOf(kPassword);
            // The password is everything up to the end of the text, blanks included. JoinArguments
            // quotes the whole switch, as in /account:1 "/password:my pass", so the tail still
            // holds a closing quote, which Unquote drops. The action stays None.
            if (command.account >= 1 && pw >= 0) {
                command.hasAccountPassword = true;
                command.accountPassword = Unquote(text.mid(pw + kPassword.size()));
                return command;
            }
        }
        // With "/account:2 200", 9 + 1 + 1 characters go, the last being the blank, and 200
        // remains. With "200 /account:2" the text is cut one character before the switch, which
        // also leaves 200. "/account:2" alone leaves an empty text, returned as Dial with an empty
        // argument.
        if (!value.isEmpty() && space >= 0)
            text.remove(p, kAccount.size() + value.size() + 1);
        else
            text.truncate(qMax<qsizetype>(p - 1, 0));
    }

    // Switches are matched with case. "/dtmf:" and "/transfer:" without a value give None, whereas
    // an empty "/password:" still gives Password with an empty argument.
    if (text == u"/answer")
        command.action = Action::Answer;
    else if (text == u"/hangupall")
        command.action = Action::HangupAll;
    else if (text == u"/hangupcalling")
        command.action = Action::HangupCalling;
    else if (text.startsWith(u"/dtmf:"))
        command.action = text.size() > 6 ? Action::Dtmf : Action::None;
    else if (text.startsWith(kPassword))
        command.action = Action::Password;
    else if (text.startsWith(u"/transfer:"))
        command.action = text.size() > 10 ? Action::Transfer : Action::None;
    else
        command.action = Action::Dial;

    switch (command.action) {
    case Action::Dtmf: command.argument = Unquote(text.mid(6)); break;
    case Action::Password: command.argument = Unquote(text.mid(kPassword.size())); break;
    case Action::Transfer: command.argument = Unquote(text.mid(10)); break;
    // The quotes stay in, because SplitNumberAndMessage needs them to find where the number ends.
    case Action::Dial: command.argument = text; break;
    default: break;
    }
    return command;
}

QString QuoteArgument(const QString& argument)
{
    if (!argument.isEmpty() && !argument.contains(u' ') && !argument.contains(u'\t') && !argument.contains(u'"'))
        return argument;
    QString quoted = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        // Backslashes are only counted until the next character shows whether they stand before a
        // quote.
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote is escaped.
        quoted += QString(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted += QString(backslashes * 2, u'\\');
    quoted += u'"';
    return quoted;
}

QString JoinArguments(const QStringList& arguments)
{
    // No arguments give an empty text, while one empty argument gives a pair of quotes, so the two
    // cases stay distinct.
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted << QuoteArgument(argument);
    return quoted.join(u' ');
}

QString Unquote(const QString& text)
{
    QString plain;
    qsizetype backslashes = 0;
    for (const QChar c : text) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // The reverse of QuoteArgument: before a quote, each pair of backslashes is one
            // backslash, and an odd one left over makes the quote a literal character. Elsewhere
            // backslashes stand for themselves, so C:\dir passes unchanged.
            plain += QString(backslashes / 2, u'\\');
            if (backslashes % 2)
                plain += c;  // an escaped quote
        } else {
            plain += QString(backslashes, u'\\');
            plain += c;
        }
        backslashes = 0;
    }
    plain += QString(backslashes, u'\\');
    return plain;
}

void SplitNumberAndMessage(const QString& text, QString* number, QString* message)
{
    const QString trimmed = text.trimmed();
    // For 200 hello there, the number is 200 and the message "hello there". The message is empty
    // when nothing follows the first argument.
    const qsizetype end = ArgumentEnd(trimmed, 0);
    *number = Unquote(trimmed.left(end)).trimmed();
    *message = Unquote(trimmed.mid(end).trimmed()).trimmed();
}

QString Loggable(const QString& text)
{
    // The search ignores case, unlike the parser, so a password after a differently written switch
    // is masked too. All text after the first match is replaced, whatever else it holds.
    const qsizetype at = text.indexOf(kPassword, 0, Qt::CaseInsensitive);
    return at < 0 ? text : text.left(at + kPassword.size()) + QStringLiteral("***");
}

} // namespace commandline
