// URL templates: placeholder filling for the directory and the shortcut actions.
#include "engine/UrlTemplates.h"

#include "BuildConfig.h"
#include "engine/ErrorMessages.h"
#include "platform/Log.h"
#include "settings/Settings.h"
#include "settings/SipAddress.h"
#include "settings/TextEncoding.h"

#include <QDateTime>

namespace {

QString Encoded(const QString& value)
{
    // UrlEncode returns plain ASCII, so the conversion back from Latin-1 loses nothing.
    return QString::fromLatin1(UrlEncode(StringToUtf8(value)));
}

// An account id of 0 means that none is chosen; the templates then get empty values, or
// "localhost" for the {server} placeholder.
bool AccountChosen()
{
    return appSettings.accountId != 0;
}

QString Now()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

// The password for a template, or empty (with a warning) when the template is not https.
QString PasswordFor(const QString& url, bool asked)
{
    // Tested before the scheme, so the warning appears only when a chosen account's password was
    // really asked for.
    if (!asked || !AccountChosen())
        return {};
    if (!IsHttpsTemplate(url)) {
        Log::write(2, "global", QStringLiteral("A URL template asks for the password over plain http; it is left empty"));
        return {};
    }
    return appSettings.currentAccount.password;
}

} // namespace

QByteArray UrlEncode(const QByteArray& text)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out;
    // The worst case, in which each byte becomes three characters.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // The byte must be unsigned: where char is signed, 0xe9 would be negative and index
        // outside the hex table. As 233 it gives "e" and "9", hence "%e9".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || c == '~' || c == '!' || c == '*' || c == '(' || c == ')' || c == '\'') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool IsHttpsTemplate(const QString& url)
{
    return url.trimmed().startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString ExpandAccountURLTemplate(const QString& url)
{
    QString out = url;
    const bool chosen = AccountChosen();
    const SipAccount& account = appSettings.currentAccount;
    // Found out beforehand so that a plain http template without a password placeholder causes no
    // warning.
    const bool wantsPassword = url.contains(QLatin1String("{password}")) || url.contains(QLatin1String("{md5_password}"));
    const QString password = PasswordFor(url, wantsPassword);
    // Kept apart from the password itself, because the MD5 of an empty text is not empty: without
    // this test {md5_password} would be filled although no password may be given.
    const bool passwordGiven = chosen && IsHttpsTemplate(url);
    out.replace(QLatin1String("{time}"), Now());
    out.replace(QLatin1String("{version}"), QStringLiteral(VESKARA_VERSION));
    out.replace(QLatin1String("{server}"), chosen ? account.server : QStringLiteral("localhost"));
    // Encoding turns braces into "%7b" and "%7d", so a user name that looks like a placeholder is
    // not filled by the replacements that follow.
    out.replace(QLatin1String("{username}"), chosen ? Encoded(account.username) : QString());
    out.replace(QLatin1String("{password}"), Encoded(password));
    out.replace(QLatin1String("{md5_password}"),
                passwordGiven ? QString::fromLatin1(GetMD5(password)) : QString());
    return out;
}

QString ExpandCallURLTemplate(const QString& url, const SipAddressParts* remote)
{
    QString out = url;
    const bool chosen = AccountChosen();
    const SipAccount& account = appSettings.currentAccount;
    out.replace(QLatin1String("{server}"), chosen && !account.server.isEmpty() ? account.server : QStringLiteral("localhost"));
    out.replace(QLatin1String("{extension}"), chosen ? account.username : QString());
    out.replace(QLatin1String("{time}"), Now());
    if (remote) {
        // The caller id falls back to the user part when there is no display name, while {name} is
        // then simply empty.
        out.replace(QLatin1String("{callerid}"), Encoded(remote->displayName.isEmpty() ? remote->user : remote->displayName));
        out.replace(QLatin1String("{user}"), Encoded(remote->user));
        out.replace(QLatin1String("{number}"), Encoded(remote->user));
        out.replace(QLatin1String("{domain}"), Encoded(remote->domain));
        out.replace(QLatin1String("{name}"), Encoded(remote->displayName));
    }
    return out;
}

// Searches the template but writes to a separate string, so inserted values are not scanned for
// "%s". The values are tied to their order: a template with one "%s" gets just the user name, and
// a fourth "%s" stays as written.
QString UsersDirectoryURL(const QString& templateUrl)
{
    const SipAccount& account = appSettings.currentAccount;
    const bool chosen = AccountChosen();
    QString out;
    int filled = 0;
    qsizetype from = 0;
    while (filled < 3) {
        const qsizetype at = templateUrl.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        out += templateUrl.mid(from, at - from);
        // The three values are encoded, so none of them can change the URL's structure.
        if (filled == 0)
            out += chosen ? Encoded(account.username) : QString();
        else if (filled == 1)
            out += Encoded(PasswordFor(templateUrl, true));
        else
            out += chosen ? Encoded(account.server) : QString();
        from = at + 2;
        ++filled;
    }
    // Appends what follows the last filled place, or the whole template when it has no "%s".
    out += templateUrl.mid(from);
    return ExpandAccountURLTemplate(out);
}
