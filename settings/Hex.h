// Bytes to lower-case hexadecimal text and back (the stored form of enciphered passwords).
#pragma once

#include <QByteArray>
#include <QString>

/// Each byte as two lower-case hexadecimal digits, in order.
QString BytesToHex(const QByteArray& bytes);

/// Two characters at a time from the start, each pair read as a base-16 number: a pair that
/// does not start with a hexadecimal digit gives 0, one whose second character is not a
/// digit gives the value of the first; an odd last character is read alone.
QByteArray HexToBytes(const QString& hex);

/// True when every character is a hexadecimal digit (0-9, a-f, A-F); false for an empty text.
bool IsHexText(const QString& text);
