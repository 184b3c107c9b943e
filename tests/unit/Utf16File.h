// The bytes of an ini file as the engine writes it: FF FE (unless asked not to) and UTF-16LE.
#pragma once

#include <QByteArray>
#include <QString>

inline QByteArray Utf16File(const QString& text, bool mark = true)
{
    QByteArray out = mark ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}
