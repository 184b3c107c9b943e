// Conversion of 8-bit text written in the system's code page (old settings files).
#pragma once

#include <QByteArray>
#include <QString>

/// Text in the locale's character set (through iconv) as UTF-16. When that set is UTF-8 or
/// plain ASCII and the bytes are not valid UTF-8, or iconv cannot convert them, the bytes are
/// read as Windows-1252, so every byte gives a character and nothing is dropped.
QString SystemCodePageToString(const QByteArray& bytes);

/// Windows-1252 as Windows maps it (the five unassigned bytes give the C1 controls).
QString Windows1252ToString(const QByteArray& bytes);
