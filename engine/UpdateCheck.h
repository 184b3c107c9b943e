// Update check: its schedule, its request URL and the reading of the update file.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// Base address of the update server (scheme, host, optional port): the build's setting,
/// empty by default; empty means no update check at all. Tests may point it elsewhere.
QString& UpdateServerAddress();

/// "<scheme>://<host>[:port]/softphone-update.txt?version=...&client=..." for the base, or
/// empty when the base is empty or not an absolute http or https address.
QString UpdateCheckURL(const QString& base);

/// Whether the engine start runs the check: never for "never", always for "always", else when
/// the last check lies a period (daily 1, monthly 30, quarterly 90, otherwise 7 days) back.
bool UpdateCheckDue(const QString& updatesInterval, qint64 checkUpdatesTime, qint64 now);

/// A version of up to four decimal parts (each 0 to 255), as one number with the first part
/// most significant; missing parts count 0. Empty for anything else.
std::optional<quint32> ParseVersion(const QString& text);

struct UpdateOffer {
    QString url;    ///< the download page: an absolute http or https address
    QString notes;  ///< release notes, trimmed (may be empty)
};

/// Reads the update file: line 1 the download page, line 2 the version, then the notes. An
/// offer only for status 200 and a version newer than ownVersion.
std::optional<UpdateOffer> ParseUpdateReply(int status, const QByteArray& reply, const QString& ownVersion);
