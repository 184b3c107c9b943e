// StackLog: one log writer shared by every stack of the process and by platform/Log.h.
#include "sip/StackLog.h"

#include "platform/Log.h"

#include <bctoolbox/logging.h>
#include <linphone/logging.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <set>
#include <vector>

namespace sip::StackLog {
namespace {

void noteResolutionFailure(const char* domain, const QString& text);

struct Writer {
    std::mutex lock;
    FILE* file = nullptr;
    int users = 0;
    std::set<QString> secrets;
};

Writer& writer()
{
    static Writer w;
    return w;
}

const char* levelName(BctbxLogLevel level)
{
    switch (level) {
    case BCTBX_LOG_DEBUG: return "debug";
    case BCTBX_LOG_TRACE: return "trace";
    case BCTBX_LOG_MESSAGE: return "message";
    case BCTBX_LOG_WARNING: return "warning";
    case BCTBX_LOG_ERROR: return "error";
    case BCTBX_LOG_FATAL: return "fatal";
    default: return "";
    }
}

// Without a log file every line is dropped: nothing is formatted or redacted for it.
bool writing()
{
    Writer& w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    return w.file != nullptr;
}

bool isBelleSip(const char* domain)
{
    return domain && std::strcmp(domain, "belle-sip") == 0;
}

void writeLine(const char* domain, const char* level, const QString& text)
{
    if (!writing())
        return;
    Writer& w = writer();
    const QString clean = redact(text);
    const QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8()
                            + (domain ? domain : "") + ' ' + level + ": " + clean.toUtf8() + '\n';
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.file) {
        fwrite(line.constData(), 1, static_cast<size_t>(line.size()), w.file);
        fflush(w.file);
    }
}

void stackLine(const char* domain, BctbxLogLevel level, const char* fmt, va_list args)
{
    const bool toFile = writing();
    if (!toFile && !isBelleSip(domain))
        return;  // only the SIP layer's lines are read for failed lookups
    char buffer[4096];
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintf(buffer, sizeof buffer, fmt, copy);
    va_end(copy);
    QString text;
    if (n >= static_cast<int>(sizeof buffer)) {
        QByteArray big(n + 1, '\0');
        vsnprintf(big.data(), static_cast<size_t>(n) + 1, fmt, args);
        text = QString::fromUtf8(big.constData(), n);
    } else if (n > 0) {
        text = QString::fromUtf8(buffer, n);
    }
    noteResolutionFailure(domain, text);
    if (toFile)
        writeLine(domain, levelName(level), text);
}

// The log holds every SIP message, chat texts among them: only its owner may read it.
FILE* openPrivate(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    fchmod(fd, 0600);
    FILE* file = fdopen(fd, "a");
    if (!file)
        ::close(fd);
    return file;
}

// A value in one of our own lines (a dialled number, a caller's name) must not start a line
// of its own that reads like another entry.
QString oneLine(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString out = text;
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return out;
}

struct FailedLookups {
    std::mutex lock;
    std::map<QString, qint64> at;  // host (lower case) -> when its lookup failed, ms since epoch
};

FailedLookups& failedLookups()
{
    static FailedLookups f;
    return f;
}

void noteResolutionFailure(const char* domain, const QString& text)
{
    static const QString marker = QStringLiteral("DNS resolution failed for ");
    if (!isBelleSip(domain))
        return;
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return;
    const QString host = text.mid(at + marker.size()).trimmed().toLower();
    FailedLookups& f = failedLookups();
    std::lock_guard guard(f.lock);
    if (f.at.size() > 256)
        f.at.clear();
    f.at[host] = QDateTime::currentMSecsSinceEpoch();
}

unsigned maskFor(int level)
{
    unsigned mask = LinphoneLogLevelFatal | LinphoneLogLevelError;
    if (level >= 2)
        mask |= LinphoneLogLevelWarning;
    if (level >= 3)
        mask |= LinphoneLogLevelMessage;
    if (level >= 6)
        mask |= LinphoneLogLevelDebug | LinphoneLogLevelTrace;
    return mask;
}

} // namespace

void open(const QString& path, int level)
{
    // Creating the service first lets our handler replace the one it installs.
    linphone_logging_service_get();
    Writer& w = writer();
    {
        std::lock_guard<std::mutex> guard(w.lock);
        ++w.users;
        if (!path.isEmpty()) {
            if (w.file)
                fclose(w.file);
            w.file = openPrivate(path);
        }
    }
    attach();
    linphone_logging_service_set_log_level_mask(linphone_logging_service_get(), maskFor(level));
    Log::setSink([level](int lineLevel, const char* sender, const QString& text) {
        if (lineLevel <= level)
            writeLine(sender, lineLevel <= 1 ? "error" : "message", oneLine(text));
    });
}

void handlerLine(void*, const char* domain, BctbxLogLevel level, const char* fmt, va_list args)
{
    stackLine(domain, level, fmt, args);
}

void attach()
{
    // Ours the only handler: the default one prints on the terminal.
    static bctbx_log_handler_t* ours = nullptr;
    if (!ours) {
        ours = bctbx_create_log_handler(handlerLine, nullptr, nullptr);
        bctbx_add_log_handler(ours);
    }
    std::vector<bctbx_log_handler_t*> others;
    for (bctbx_list_t* it = bctbx_get_log_handlers(); it; it = it->next)
        if (it->data != ours)
            others.push_back(static_cast<bctbx_log_handler_t*>(it->data));
    for (bctbx_log_handler_t* h : others)
        bctbx_remove_log_handler(h);
}

void close()
{
    Writer& w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.users > 0 && --w.users == 0) {
        if (w.file)
            fclose(w.file);
        w.file = nullptr;
        Log::setSink({});
    }
}

void addSecret(const QString& secret)
{
    if (secret.size() < 4)
        return;
    Writer& w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    w.secrets.insert(secret);
}

bool resolutionFailed(const QString& host)
{
    FailedLookups& f = failedLookups();
    std::lock_guard guard(f.lock);
    const auto it = f.at.find(host.toLower());
    return it != f.at.end() && QDateTime::currentMSecsSinceEpoch() - it->second < 60000;
}

QString redact(const QString& line)
{
    // One set per thread: media threads log too.
    thread_local const QRegularExpression srtpKey(QStringLiteral("inline:[^\\s|\"]+"));
    thread_local const QRegularExpression digest(QStringLiteral("(response|ha1|passwd|password)(\\s*[=:]\\s*)\"?[^\\s\",;]*\"?"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The library also names the chosen SDES key on its own ("... master key <base64>").
    thread_local const QRegularExpression namedKey(QStringLiteral("(\\bkey\\b[:=]?\\s*)[A-Za-z0-9+/]{16,}={0,2}"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString out = line;
    out.replace(srtpKey, QStringLiteral("inline:<hidden>"));
    out.replace(namedKey, QStringLiteral("\\1<hidden>"));
    out.replace(digest, QStringLiteral("\\1\\2<hidden>"));
    Writer& w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    for (const QString& secret : w.secrets)
        out.replace(secret, QStringLiteral("<hidden>"));
    return out;
}

} // namespace sip::StackLog
