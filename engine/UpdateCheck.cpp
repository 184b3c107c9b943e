// Update check: schedule, URL and update file.
#include "engine/UpdateCheck.h"

#include "BuildConfig.h"
#include "engine/UrlTemplates.h"

#include <QStringList>
#include <QUrl>

QString& UpdateServerAddress()
{
    // One object for the whole process, returned by reference, so an assignment by a caller holds
    // for later checks too.
    static QString address = QStringLiteral(VESKARA_UPDATE_URL);
    return address;
}

QString UpdateCheckURL(const QString& base)
{
    const QUrl url(base.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (base.trimmed().isEmpty() || !url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    QString host = url.host(QUrl::FullyEncoded);
    // QUrl returns an IPv6 host without its brackets; they must come back, or its colons would run
    // into the port.
    if (host.contains(u':'))
        host = u'[' + host + u']';
    if (url.port() != -1)
        host += u':' + QString::number(url.port());
    return QStringLiteral("http%1://%2/softphone-update.txt?version=%3&client=%4")
        .arg(scheme == u"https" ? QStringLiteral("s") : QString(), host, QStringLiteral(VESKARA_VERSION),
             QString::fromLatin1(UrlEncode(QByteArrayLiteral(VESKARA_PRODUCT_NAME))));
}

bool UpdateCheckDue(const QString& updatesInterval, qint64 checkUpdatesTime, qint64 now)
{
    if (updatesInterval == u"never")
        return false;
    if (updatesInterval == u"always")
        return true;
    // An interval text that matches none of the names keeps the 7 days.
    int days = 7;
    if (updatesInterval == u"daily")
        days = 1;
    else if (updatesInterval == u"monthly")
        days = 30;
    else if (updatesInterval == u"quarterly")
        days = 90;
    // Both times are in seconds, and the period must have passed completely: a daily check made at
    // 1000 is due from 87401 on, not at 87400.
    return checkUpdatesTime + qint64(days) * 86400 < now;
}

std::optional<quint32> ParseVersion(const QString& text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() > 4)
        return std::nullopt;
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) {
        int part = 0;
        if (i < parts.size()) {
            const QString& p = parts[i];
            // Decimal digits only: no sign, blank, hex or octal form.
            if (p.isEmpty() || p.size() > 3)
                return std::nullopt;
            for (QChar c : p)
                if (c < u'0' || c > u'9')
                    return std::nullopt;
            part = p.toInt();
            if (part > 255)
                return std::nullopt;
        }
        value = (value << 8) | quint32(part);
    }
    return value;
}

// Cheap tests on the raw bytes come first, then the page address and last the versions. A reply
// that fails at any step yields no offer, without telling the caller which step it was.
std::optional<UpdateOffer> ParseUpdateReply(int status, const QByteArray& reply, const QString& ownVersion)
{
    if (status != 200 || !reply.startsWith("http"))
        return std::nullopt;
    const qsizetype p = reply.indexOf('\n');
    if (p <= 0)
        return std::nullopt;
    // The version line needs its line break even when no notes follow. Trimming removes the
    // carriage return of files with Windows line ends.
    const qsizetype q = reply.indexOf('\n', p + 1);
    if (q < 0)
        return std::nullopt;
    UpdateOffer offer;
    offer.url = QString::fromUtf8(reply.left(p)).trimmed();
    const QString offered = QString::fromLatin1(reply.mid(p + 1, q - p - 1)).trimmed();
    offer.notes = QString::fromUtf8(reply.mid(q + 1)).trimmed();
    const QUrl page(offer.url, QUrl::StrictMode);
    const QString scheme = page.scheme();
    // Only a web page is offered: the program downloads and runs nothing itself.
    if (!page.isValid() || page.isRelative() || page.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    // Compared as numbers, not as text, so "1.10" is newer than "1.9". If either version cannot be
    // read there is no offer.
    const std::optional<quint32> theirs = ParseVersion(offered);
    const std::optional<quint32> ours = ParseVersion(ownVersion);
    if (!theirs || !ours || *theirs <= *ours)
        return std::nullopt;
    return offer;
}
