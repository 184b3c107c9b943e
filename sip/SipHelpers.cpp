// Texts of the layer's status codes and small readers of SIP bodies.
#include "sip/Sip.h"

#include <QRegularExpression>

namespace sip {

// Turns the layer's status codes into English texts and reads single values out of short SIP
// bodies. Both readers hand their body to forEachField, which splits it into trimmed key and value
// pairs and lets the callback decide when to stop. Nothing is kept between calls, and a body
// without the wanted field gives a default value, not an error.
QString errorText(int status)
{
    switch (status) {
    case Success: return QStringLiteral("Success");
    case ErrUnknown: return QStringLiteral("Unknown error");
    case ErrInvalidArg: return QStringLiteral("Invalid argument");
    case ErrNotFound: return QStringLiteral("Not found");
    case ErrNoMemory: return QStringLiteral("Not enough memory");
    case ErrTooMany: return QStringLiteral("Too many objects of the specified type");
    case ErrBusy: return QStringLiteral("Object is busy");
    case ErrNotSupported: return QStringLiteral("Option or operation is not supported");
    case ErrInvalidOp: return QStringLiteral("Invalid operation");
    case ErrFile: return QStringLiteral("Unable to open or read the file");
    case ErrNetUnreachable: return QStringLiteral("Network is unreachable");
    case ErrNotInitialized: return QStringLiteral("SIP stack is not initialized");
    case ErrInvalidUri: return QStringLiteral("Invalid URI");
    case ErrInvalidReqUri: return QStringLiteral("Invalid request URI");
    case ErrUriTooLong: return QStringLiteral("URI is too long");
    case ErrAccountNotFound: return QStringLiteral("Account or associated credential not found");
    case ErrAccountDisabled: return QStringLiteral("Account is disabled");
    case ErrTransport: return QStringLiteral("Unable to create the transport");
    // Keeps the number of an unlisted code in the text, so 70002 reads "Unknown error 70002".
    default: return QStringLiteral("Unknown error %1").arg(status);
    }
}

namespace {

// Calls fn(key, value) for each "key<sep>value" line; keys and values are trimmed, lines
// without a key are skipped. fn returns false to stop.
template <typename Fn>
void forEachField(const QString& body, QChar separator, Fn fn)
{
    // Splits at each CR and LF; the empty piece between the two of a CRLF is skipped.
    const QStringList lines = body.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const int at = line.indexOf(separator);
        if (at < 0)
            continue;
        const QString key = line.left(at).trimmed();
        if (key.isEmpty())
            continue;
        // Only the first separator divides the line, so "a:b:c" gives key "a" and value "b:c".
        if (!fn(key, line.mid(at + 1).trimmed()))
            return;
    }
}

} // namespace

bool parseMessagesWaiting(const QString& body)
{
    bool waiting = false;
    forEachField(body, QLatin1Char(':'), [&](const QString& key, const QString& value) {
        if (key.compare(QLatin1String("Messages-Waiting"), Qt::CaseInsensitive) != 0)
            return true;
        // The first such line decides, and any value other than "yes" means nothing is waiting.
        waiting = value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
        return false;
    });
    return waiting;
}

char parseDtmfRelay(const QString& body)
{
    char digit = 0;
    forEachField(body, QLatin1Char('='), [&](const QString& key, const QString& value) {
        // "Signal=5" gives '5', while "Signal=10" is passed over for its two characters. The
        // callback does not stop the walk, so the last usable Signal line wins; without one the
        // result stays 0.
        if (key.compare(QLatin1String("Signal"), Qt::CaseInsensitive) == 0 && value.size() == 1)
            digit = value.at(0).toLatin1();
        return true;
    });
    return digit;
}

} // namespace sip
