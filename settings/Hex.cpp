// BytesToHex and HexToBytes.
#include "settings/Hex.h"

namespace {

// Converts bytes to hexadecimal text and back, with hexDigit as the shared test for decoding and
// for IsHexText.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QString BytesToHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QByteArray HexToBytes(const QString& hex)
{
    QByteArray out;
    // Rounded up because an odd last digit still makes a byte.
    out.reserve((hex.size() + 1) / 2);
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        // "abc" gives 0xAB and 0x0C, "4g" gives 4, and "g4" gives 0.
        const int low = i + 1 < hex.size() ? hexDigit(hex[i + 1]) : -1;
        if (high < 0)
            out.append('\0');
        else
            out.append(char(low < 0 ? high : high * 16 + low));
    }
    return out;
}

bool IsHexText(const QString& text)
{
    for (QChar c : text)
        if (hexDigit(c) < 0)
            return false;
    return !text.isEmpty();
}
