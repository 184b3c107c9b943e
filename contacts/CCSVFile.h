// Comma-separated rows over a text file: the contact import and export and the call-log export.
#pragma once

#include "contacts/CStdioFileEx.h"

#include <QStringList>

class CCSVFile : public CStdioFileEx
{
public:
    /// The next record's fields; false at the end of the file (fields unchanged). A quoted
    /// field that holds line breaks continues over the following lines.
    bool ReadRow(QStringList& fields);
    /// Writes one record ending in a line feed; false when the write failed.
    bool WriteRow(const QStringList& fields);

    /// One record as written: fields holding a comma, a double quote, CR or LF are quoted,
    /// their double quotes doubled.
    static QString FormatRow(const QStringList& fields);
};
