// The command language: "qfon:" words, the switches of a command line, and what to dial.
#include "main/CommandLine.h"

#include <array>
#include <utility>

namespace commandline {

namespace {

const QString kAccount = QStringLiteral("/account:");
const QString kPassword = QStringLiteral("/password:");

bool HasUrlScheme(const QString& text)
{
    return text.startsWith(u"sip:", Qt::CaseInsensitive) || text.startsWith(u"tel:", Qt::CaseInsensitive)
        || text.startsWith(u"callto:", Qt::CaseInsensitive);
}

// The leading decimal number of a text, 0 when there is none.
int LeadingNumber(const QString& text)
{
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
    command.action = argument.isEmpty() ? Action::None : action;
    command.argument = argument;
    return command;
}

} // namespace

Command Parse(const QString& input)
{
    QString text = input.trimmed();
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2);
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
    if (word.startsWith(u"transfer_"))
        return WithArgument(Action::Transfer, word.mid(9));
    if (word.isEmpty())
        return {};
    return ParseCommandLine(word, true);
}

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

    const qsizetype p = text.indexOf(kAccount);
    if (p >= 0) {
        QString value = text.mid(p + kAccount.size());
        const qsizetype space = value.indexOf(u' ');
        if (space >= 0)
            value.truncate(space);
        if (!value.isEmpty()) {
            command.account = LeadingNumber(value);
            const qsizetype pw = text.indexOf(kPassword);
            if (command.account >= 1 && pw >= 0) {
                command.hasAccountPassword = true;
                command.accountPassword = text.mid(pw + kPassword.size());
                return command;
            }
        }
        if (!value.isEmpty() && space >= 0)
            text.remove(p, kAccount.size() + value.size() + 1);
        else
            text.truncate(qMax<qsizetype>(p - 1, 0));
    }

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
    case Action::Dtmf: command.argument = text.mid(6); break;
    case Action::Password: command.argument = text.mid(kPassword.size()); break;
    case Action::Transfer: command.argument = text.mid(10); break;
    case Action::Dial: command.argument = text; break;
    default: break;
    }
    return command;
}

QString Loggable(const QString& text)
{
    const qsizetype at = text.indexOf(kPassword, 0, Qt::CaseInsensitive);
    return at < 0 ? text : text.left(at + kPassword.size()) + QStringLiteral("***");
}

} // namespace commandline
