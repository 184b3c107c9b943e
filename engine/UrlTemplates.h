// URL templates: the placeholders of the users-directory and shortcut URLs, and the
// percent-encoding of their values.
#pragma once

#include <QByteArray>
#include <QString>

struct SipAddressParts;

/// Percent-encodes every byte but digits, ASCII letters and ~ ! * ( ) ' (lower-case hex).
QByteArray UrlEncode(const QByteArray& text);

/// Whether the template itself starts with "https://": only such a URL may carry the
/// account's password (or its MD5).
bool IsHttpsTemplate(const QString& url);

/// Fills {time}, {version}, {server}, {username}, {password} and {md5_password} from the
/// current account. The two password values stay empty unless the template is https (a
/// warning without the value is logged).
QString ExpandAccountURLTemplate(const QString& url);

/// Fills {server}, {extension} and {time}; with a remote party also {callerid}, {user},
/// {number}, {domain} and {name} (encoded), which otherwise stay as written.
QString ExpandCallURLTemplate(const QString& url, const SipAddressParts* remote);

/// The users-directory URL: its first three "%s" become the account's user name, password
/// and server (encoded; the password only in an https template), then the account placeholders.
QString UsersDirectoryURL(const QString& templateUrl);
