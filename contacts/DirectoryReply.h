// The users directory's reply: CSV, JSON or one of three XML forms, read into directory
// contacts, and the reload interval it asks for.
#pragma once

#include "contacts/Contacts.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct DirectoryReply {
    bool ok = false;           ///< a directory was read (maybe empty): merge it
    std::optional<qint64> refresh;  ///< seconds asked for by the body
    Contacts::Incoming entries;
};

/// Reads a finished download. Not ok for a status other than 200, an empty body, an unknown
/// CSV header, JSON that is not a list of objects, and a page that is no directory (XML with
/// a DTD, or with an unknown root and no entries; text that is neither JSON nor XML).
DirectoryReply ParseDirectoryReply(int status, const QString& headers, const QByteArray& body);

/// The reload interval in seconds: the body's refresh, else the max-age of Cache-Control,
/// else 3600; below 60 gives 60 and above 86400 gives 86400 (3600 after a failed download).
int DirectoryReloadSeconds(const DirectoryReply& reply, int status, const QByteArray& body, const QString& headers);
