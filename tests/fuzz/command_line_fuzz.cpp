// Fuzz target: the command language on any text. A text that came as a URL never switches the
// account nor sets a password; a quoted argument unquotes to itself.
#include "FuzzInput.h"
#include "main/CommandLine.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)commandline::Parse(text);
    (void)commandline::ParseCommandLine(text, false);
    (void)commandline::Loggable(text);
    const commandline::Command fromUrl = commandline::ParseCommandLine(text, true);
    if (fromUrl.account != 0 || fromUrl.hasAccountPassword
        || (fromUrl.action == commandline::Action::Password))
        std::abort();
    if (commandline::Unquote(commandline::QuoteArgument(text)) != text)
        std::abort();
    QString number, message;
    commandline::SplitNumberAndMessage(text, &number, &message);
    (void)commandline::JoinArguments(text.split(u' '));
    for (const char* scheme : {"sip:", "tel:", "callto:", "qfon:"}) {
        const commandline::Command url = commandline::Parse(QLatin1String(scheme) + text);
        if (url.account != 0 || url.hasAccountPassword || url.action == commandline::Action::Password)
            std::abort();
    }
    return 0;
}
