// Dialled text to SIP address, the account choice for an address, current-account accessors.
#include "engine/SipUri.h"

#include "engine/DialPlan.h"
#include "engine/EngineConfig.h"
#include "engine/EngineState.h"
#include "settings/SipAddress.h"
#include "settings/Settings.h"
#include "sip/Sip.h"

namespace {

// Gives a length rather than a yes or no, so that callers can test for a scheme (0 means none) and
// skip it with the same value.
qsizetype schemeLength(const QString& uri)
{
    if (uri.startsWith(u"sip:", Qt::CaseInsensitive))
        return 4;
    if (uri.startsWith(u"sips:", Qt::CaseInsensitive))
        return 5;
    return 0;
}

// Where the parameters (";") or headers ("?") of an address begin; its length when it has none.
qsizetype parametersStart(const QString& uri)
{
    // The search begins behind the scheme and stops at whichever of the two marks comes first.
    const qsizetype from = schemeLength(uri);
    for (qsizetype i = from; i < uri.size(); ++i)
        if (uri[i] == u';' || uri[i] == u'?')
            return i;
    return uri.size();
}

// Where the headers alone begin. In "sip:a@b;x=1?h=2" parametersStart gives 7 and this gives 11,
// so the parameters are the characters between the two.
qsizetype headersStart(const QString& uri)
{
    const qsizetype at = uri.indexOf(u'?');
    return at < 0 ? uri.size() : at;
}

bool hasTransportParam(const QString& uri)
{
    // Only the parameter section is searched, so the same text inside a header does not count.
    // When "?" comes before any ";" both positions are equal and the section is empty.
    const qsizetype from = parametersStart(uri);
    return QStringView(uri).mid(from, headersStart(uri) - from).contains(u";transport=", Qt::CaseInsensitive);
}

// Drops the separators people write into numbers and keeps everything else, a leading "+"
// included: "+49 (30) 12-34" becomes "+49301234".
QString cleanPhoneNumber(const QString& number)
{
    QString out;
    out.reserve(number.size());
    for (const QChar c : number)
        if (c != u'.' && c != u'-' && c != u'(' && c != u')' && c != u'/' && c != u' ')
            out += c;
    return out;
}

} // namespace

QString NumberToURI(const QString& number, bool rawNumber, QString* postDialDigits)
{
    QString text = number;
    const qsizetype comma = text.indexOf(u',');
    // A comma counts only with text on both sides: "123,,45" splits into "123" and ",,45", while
    // ",123" and "123," stay whole. The number is cut even when the caller passes no place for the
    // digits.
    if (comma > 0 && comma < text.size() - 1) {
        if (postDialDigits)
            *postDialDigits = text.mid(comma);
        text.truncate(comma);
    }

    // The account is chosen on the text before cleaning or prefixing, because the result decides
    // whether those steps run at all. When the stack is not running, the selection fails and the
    // text is treated as one for the current account.
    int chosen = -1;
    const bool local = SelectAccountForURI(text, &chosen, nullptr) && chosen == pjLocalAccountId;

    const bool bracketed = text.contains(u'<') && text.contains(u'>');
    if (!rawNumber && !bracketed && !local) {
        const SipAccount& account = appSettings.currentAccount;
        if (IsPhoneNumber(text)) {
            text = cleanPhoneNumber(text);
            // The length is taken after cleaning and includes a "+". With the prefix "00",
            // "+4930123" becomes "004930123", whereas the short number "123" is left without a
            // prefix.
            if (!account.dialingPrefix.isEmpty() && text.size() >= 4) {
                if (text.startsWith(u'+'))
                    text.remove(0, 1);
                text.prepend(account.dialingPrefix);
            }
        }
        // The plan sees the number with its prefix already in place, and it also runs on text that
        // is not a phone number.
        if (!account.dialPlan.isEmpty())
            text = ApplyDialPlan(account.dialPlan, text);
    }
    // A refused or emptied number must not become an address such as "<sip:@domain>".
    if (text.trimmed().isEmpty())
        return {};
    return BuildSipURI(text, local, QString(), true);
}

QString BuildSipURI(const QString& text, bool local, const QString& domain, bool noTransport)
{
    if (text.trimmed().isEmpty())
        return {};
    // A name-addr: what stands before "<", the address inside, what follows ">".
    QString head;
    QString uri;
    QString tail;
    const qsizetype open = text.indexOf(u'<');
    if (open >= 0) {
        head = text.left(open);
        const qsizetype close = text.indexOf(u'>', open + 1);
        // With no closing bracket, everything after "<" is the address and the tail stays empty;
        // the return line supplies the missing ">".
        uri = close < 0 ? text.mid(open + 1) : text.mid(open + 1, close - open - 1);
        if (close >= 0)
            tail = text.mid(close + 1);
    } else {
        // A lone ">" at the end is dropped, since the address gets its own brackets below.
        uri = text.endsWith(u'>') ? text.chopped(1) : text;
    }

    if (schemeLength(uri) == 0)
        uri.prepend(u"sip:");

    if (!uri.contains(u'@')) {
        QString host;
        // The domain argument is not used for the local account. With neither the local nor a
        // chosen account the host stays empty and the address goes out without an "@".
        if (local)
            host = appSettings.localAccount.domain;
        else if (appSettings.accountId != 0)
            host = domain.isEmpty() ? appSettings.currentAccount.domain : domain;
        if (!host.isEmpty())
            uri.insert(parametersStart(uri), u'@' + host);
    }

    if (!noTransport && !hasTransportParam(uri)) {
        QString param;
        AppendTransportParam(param, local ? appSettings.localAccount : appSettings.currentAccount);
        // The parameter goes before "?", because behind it the text would belong to the headers.
        // An account that needs no parameter leaves param empty, and the insertion changes
        // nothing.
        uri.insert(headersStart(uri), param);
    }
    return head + u'<' + uri + u'>' + tail;
}

void AppendTransportParam(QString& uri, const SipAccount& account)
{
    uri += engine::TransportParam(account, {udpTransportId, tcpTransportId, tlsTransportId});
}

// On false neither output is written, so callers must check the result before they use them.
// NumberToURI passes no target and builds the address itself later, once the number is final.
bool SelectAccountForURI(const QString& uri, int* accountId, QString* target)
{
    const sip::Stack& stack = Stack();
    if (!stack.isRunning())
        return false;
    SipAddressParts parts;
    ParseSipAddress(uri, parts);

    const bool registered = stack.isAccountValid(pjAccountId);
    const bool localValid = stack.isAccountValid(pjLocalAccountId);
    int chosen = -1;
    if (registered && localValid) {
        const QString host = RemovePort(parts.domain);
        const bool direct = host.compare(u"localhost", Qt::CaseInsensitive) == 0 || IsIPAddress(host);
        chosen = direct && parts.domain != appSettings.currentAccount.domain ? pjLocalAccountId : pjAccountId;
    } else if (registered) {
        chosen = pjAccountId;
    } else if (localValid) {
        chosen = pjLocalAccountId;
    } else {
        return false;
    }
    if (accountId)
        *accountId = chosen;
    // The empty domain makes BuildSipURI fall back to the account's own, and the transport
    // parameter of the chosen account is included.
    if (target)
        *target = BuildSipURI(uri, chosen == pjLocalAccountId, QString(), false);
    return true;
}

QString GetAccountUsername()
{
    return appSettings.currentAccount.username;
}

QString GetAccountPassword()
{
    return passwordOverride.isEmpty() ? appSettings.currentAccount.password : passwordOverride;
}

QString GetAccountDomain()
{
    return appSettings.currentAccount.domain;
}

QString GetAccountServer()
{
    return appSettings.currentAccount.server;
}

QString GetAccountPublicAddress()
{
    return appSettings.currentAccount.publicAddr;
}

QStringList SplitProxyList(const SipAccount& account)
{
    return account.proxy.split(u' ', Qt::SkipEmptyParts);
}
