// System helpers: URL opening, commands, port knocking, connectivity.
#include "settings/SystemHelpers.h"

#include "BuildConfig.h"
#include "platform/Connectivity.h"
#include "platform/Log.h"
#include "platform/ProcessRunner.h"
#include "platform/UrlOpener.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"
#include "settings/SipAddress.h"

#include <QApplication>
#include <QMessageBox>
#include <QUrl>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr std::chrono::milliseconds kCommandWait{10000};
constexpr std::chrono::milliseconds kKnockPause{200};

// A box that does not wait for its answer: commands also run from the stack's callbacks,
// which must not spin a nested event loop.
void showWrongCommand(const QString& command)
{
    const QString text = Translate(QStringLiteral("Wrong command: ")) + command;
    Log::write(3, "global", text);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral(VESKARA_PRODUCT_NAME), text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// The leading decimal number of a port item (an optional sign, then digits); 0 when none.
long long leadingNumber(const QString& item)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < item.size() && (item[i] == QLatin1Char('-') || item[i] == QLatin1Char('+')))
        negative = item[i++] == QLatin1Char('-');
    long long value = 0;
    for (; i < item.size() && item[i] >= QLatin1Char('0') && item[i] <= QLatin1Char('9'); ++i)
        value = std::min<long long>(value * 10 + (item[i].unicode() - '0'), 1LL << 32);
    return negative ? -value : value;
}

// Owns one socket descriptor.
struct Socket {
    int fd;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void OpenURL(const QString& address)
{
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        Log::write(3, "global", QStringLiteral("Not opening an address that is not an http or https URL"));
        return;
    }
    if (!UrlOpener::open(url))
        Log::write(3, "global", QStringLiteral("The desktop did not open a web address"));
}

bool SplitCommandLine(const QString& command, QString& program, QStringList& arguments)
{
    program.clear();
    arguments.clear();
    const QString text = command.trimmed();
    const qsizetype n = text.size();
    auto blank = [&](qsizetype i) { return text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'); };

    // The program: up to the closing quote when quoted, else up to the first blank; no escapes.
    qsizetype i = 0;
    if (i < n && text[i] == QLatin1Char('"')) {
        const qsizetype close = text.indexOf(QLatin1Char('"'), 1);
        program = text.mid(1, (close < 0 ? n : close) - 1);
        i = close < 0 ? n : close + 1;
    } else {
        while (i < n && !blank(i))
            program += text[i++];
    }

    // The arguments: 2k backslashes and a quote give k backslashes and toggle quoting, 2k+1
    // give k and a literal quote; within quotes two quotes give one; other backslashes stay.
    QString current;
    bool inToken = false;
    bool quoted = false;
    while (i < n) {
        if (!quoted && blank(i)) {
            if (inToken)
                arguments.append(current);
            current.clear();
            inToken = false;
            ++i;
            continue;
        }
        inToken = true;
        if (text[i] == QLatin1Char('\\')) {
            qsizetype count = 0;
            while (i < n && text[i] == QLatin1Char('\\')) {
                ++count;
                ++i;
            }
            if (i < n && text[i] == QLatin1Char('"')) {
                current += QString(count / 2, QLatin1Char('\\'));
                if (count % 2) {
                    current += QLatin1Char('"');
                    ++i;
                }
            } else {
                current += QString(count, QLatin1Char('\\'));
            }
        } else if (text[i] == QLatin1Char('"')) {
            if (quoted && i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                current += QLatin1Char('"');
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else {
            current += text[i++];
        }
    }
    if (inToken)
        arguments.append(current);

    if (program.isEmpty()) {
        arguments.clear();
        showWrongCommand(command);
        return false;
    }
    return true;
}

void RunCommand(const QString& command, const QString& parameter, bool noWait)
{
    QString text = command.trimmed();
    if (text.isEmpty())
        return;
    // Without quotes the whole text is the program path, blanks included.
    if (!text.contains(QLatin1Char('"')))
        text = QLatin1Char('"') + text + QLatin1Char('"');
    QString program;
    QStringList arguments;
    if (!SplitCommandLine(text, program, arguments))
        return;
    // The remote party's text is one argument as it stands: no shell ever reads it.
    if (!parameter.isEmpty())
        arguments.append(parameter);

    QString error;
    const std::unique_ptr<ChildProcess> child = ProcessRunner::start(program, arguments, &error);
    if (!child) {
        Log::write(3, "global", QStringLiteral("Cannot run %1: %2").arg(program, error));
        return;
    }
    if (!noWait && !child->waitForExit(kCommandWait))
        Log::write(3, "global", QStringLiteral("%1 still runs after %2 s, left running").arg(program).arg(kCommandWait.count() / 1000));
}

void PortKnock(const QString& host, const QString& ports)
{
    if (ports.isEmpty() || host.isEmpty())
        return;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found) {
        Log::write(3, "global", QStringLiteral("Port knocking: cannot resolve %1").arg(host));
        return;
    }
    sockaddr_in target{};
    std::memcpy(&target, found->ai_addr, sizeof target);
    freeaddrinfo(found);

    Socket socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) {
        Log::write(3, "global", QStringLiteral("Port knocking: cannot create a socket"));
        return;
    }
    static const char knock[] = "knock"; // sent with its terminating zero byte: 6 bytes
    for (const QString& part : ports.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const long long port = leadingNumber(part.trimmed());
        if (port < 1 || port > 65535)
            continue;
        target.sin_port = htons(uint16_t(port));
        // A lost knock is not reported: the registration that follows shows whether it worked.
        ::sendto(socket.fd, knock, sizeof knock, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        std::this_thread::sleep_for(kKnockPause);
    }
}

void PortKnock()
{
    if (appSettings.portKnockerPorts.isEmpty())
        return;
    const QString host = appSettings.portKnockerHost.isEmpty() ? RemovePort(appSettings.currentAccount.server)
                                                              : appSettings.portKnockerHost;
    PortKnock(host, appSettings.portKnockerPorts);
}

bool IsInternetConnected()
{
    return Connectivity::isInternetConnected();
}
