// SIP address parsing and formatting and the host, number and duration helpers.
#include "settings/SipAddress.h"

#include "settings/CodePage.h"
#include "settings/TextEncoding.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace {

bool isNameEdge(QChar c)
{
    return c == u' ' || c == u'"' || c == u'<';
}

// Strips any mix of edge characters from both ends, so a name cut off before "sip:" such as
// "Alice" < gives Alice. When nothing else is in the text, the first loop moves begin up to end
// and the result is empty.
QString trimName(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isNameEdge(text[begin]))
        ++begin;
    while (end > begin && isNameEdge(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// A quoted display name carries "\x" pairs for quotes and backslashes inside it.
QString unescapeQuoted(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The backslash is dropped and the character after it is taken as it stands. The bound
        // check keeps a backslash in last place from reading past the end.
        if (text[i] == u'\\' && i + 1 < text.size())
            ++i;
        out.append(text[i]);
    }
    return out;
}

QString escapeQuoted(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out.append(u'\\');
        out.append(c);
    }
    return out;
}

QString displayNameOf(const QString& before)
{
    QString name = trimName(before);
    // Tested on the untrimmed text because trimName has already removed the opening quote.
    // Backslashes in an unquoted name are ordinary characters and stay.
    if (before.trimmed().startsWith(u'"'))
        name = unescapeQuoted(name);
    if (name.compare(u"unknown", Qt::CaseInsensitive) == 0)
        return {};
    return name;
}

} // namespace

void ParseSipAddress(const QString& address, SipAddressParts& parts)
{
    parts = SipAddressParts{};
    QString text = address;
    // Dropped first, or the bracket would end up in the domain, the parameters or the tail. The
    // opening bracket stands before "sip:" and goes with the display name's trimming.
    if (text.endsWith(u'>'))
        text.chop(1);

    qsizetype pos = 0;
    const qsizetype scheme = text.indexOf(u"sip:");
    if (scheme >= 0) {
        if (scheme > 0)
            parts.displayName = displayNameOf(text.left(scheme));
        pos = scheme + 4;
    }
    const qsizetype at = text.indexOf(u'@', pos);
    if (at >= 0) {
        parts.user = text.mid(pos, at - pos);
        pos = at + 1;
    }
    // The search starts behind the "@", so a ";" in the user part does not begin the parameters.
    qsizetype params = text.indexOf(u';', pos);
    if (params < 0)
        params = text.indexOf(u'?', pos);
    if (params >= 0) {
        parts.domain = text.mid(pos, params - pos);
        parts.parameters = text.mid(params);
        return;
    }
    parts.domain = text.mid(pos);
    // Reached only without parameters: "pbx,x" gives the domain "pbx" and the tail ",x". The tail
    // must be copied before the domain is cut.
    const qsizetype comma = parts.domain.indexOf(u',');
    if (comma >= 0) {
        parts.tail = parts.domain.mid(comma);
        parts.domain.truncate(comma);
    }
}

QString FormatSipAddress(const SipAddressParts& parts)
{
    QString result = u"<sip:"_qs + parts.user + u'@' + parts.domain + parts.parameters + u'>';
    // Escaped so that quotes in a name (a peer's, say) cannot close it early.
    if (!parts.displayName.isEmpty())
        result = u'"' + escapeQuoted(parts.displayName) + u"\" "_qs + result;
    // The tail goes behind the closing bracket: "sip:1@h,x", once parsed, comes back as
    // "<sip:1@h>,x".
    return result + parts.tail;
}

QString AddrSpec(const QString& address)
{
    const qsizetype open = address.indexOf(u'<');
    const qsizetype close = address.lastIndexOf(u'>');
    return open >= 0 && close > open ? address.mid(open + 1, close - open - 1) : address;
}

QString PjStrToString(const char* text, qsizetype length, bool utf8)
{
    if (!text || length <= 0)
        return {};
    // The length limits the search for a NUL, so the text need not be terminated.
    const QByteArray bytes(text, qsizetype(strnlen(text, size_t(length))));
    return utf8 ? Utf8ToString(bytes) : CodePageToString(bytes, CodePage::System);
}

QString RemovePort(const QString& host)
{
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        return close < 0 ? host : host.left(close + 1);
    }
    const qsizetype colon = host.indexOf(u':');
    // A second colon marks a bare IPv6 address: in "fe80::1" the last group must not be cut off as
    // a port.
    if (colon < 0 || host.indexOf(u':', colon + 1) >= 0)
        return host;
    return host.left(colon);
}

bool IsIPAddress(const QString& text)
{
    const QByteArray bytes = StringToUtf8(text);
    if (bytes.isNull())
        return false;
    const in_addr_t address = inet_addr(bytes.constData());
    if (address == INADDR_NONE || address == 0)
        return false;
    char canonical[INET_ADDRSTRLEN];
    in_addr in{};
    in.s_addr = address;
    if (!inet_ntop(AF_INET, &in, canonical, sizeof canonical))
        return false;
    return bytes == canonical;
}

bool IsPhoneNumber(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool ok = (c >= u'0' && c <= u'9') || QStringView(u"*#.-()/ ").contains(c)
            || (i == 0 && c == u'+');
        if (!ok)
            return false;
    }
    return true;
}

QString FormatDuration(int seconds, bool always)
{
    if (seconds == 0 && !always)
        return {};
    // 3725 seconds give 1 hour and a rest of 125, shown as "1:02:05"; 65 seconds give "1:05".
    const int hours = seconds / 3600;
    const int rest = seconds % 3600;
    if (hours > 0)
        return QString::asprintf("%d:%02d:%02d", hours, rest / 60, rest % 60);
    return QString::asprintf("%d:%02d", rest / 60, rest % 60);
}
