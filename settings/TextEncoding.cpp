// UTF-16/UTF-8 codecs of our own: unlike Qt's, the strict ones reject what is not valid
// (lone surrogates, overlong forms, cut sequences) instead of replacing it.
#include "settings/TextEncoding.h"

#include "platform/SystemCodePage.h"

#include <QVarLengthArray>

#include <cstring>
#include <string>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads the UTF-8 sequence at p with `left` bytes available.
// @return its length with its value in `value`, or 0 when it is not valid
int readUtf8(const unsigned char* p, qsizetype left, char32_t& value)
{
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        value = lead;
        return 1;
    }
    int extra = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (left <= extra)
        return 0;
    for (int k = 1; k <= extra; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (p[k] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF)
        return 0;
    return extra + 1;
}

// Reads the code point at p with `left` units available.
// @return the units it takes (1 or 2), or 0 for a surrogate that is not part of a pair
int readUtf16(const char16_t* p, qsizetype left, char32_t& value)
{
    const char16_t u = p[0];
    if (u < 0xD800 || u > 0xDFFF) {
        value = u;
        return 1;
    }
    if (u > 0xDBFF || left < 2 || p[1] < 0xDC00 || p[1] > 0xDFFF)
        return 0;
    value = 0x10000 + (char32_t(u & 0x3FF) << 10) + (p[1] & 0x3FF);
    return 2;
}

int utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

char* writeUtf8(char32_t c, char* out)
{
    switch (utf8Length(c)) {
    case 1:
        *out++ = char(c);
        break;
    case 2:
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
        break;
    case 3:
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
        break;
    default:
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

// UTF-8 encoder; an unpaired surrogate becomes `replacement`, or fails the whole text when
// there is none (0).
qsizetype encodeUtf8(const char16_t* text, qsizetype count, char* out, qsizetype capacity,
                     char32_t replacement)
{
    char* dst = out;
    for (qsizetype i = 0; i < count;) {
        char32_t c = 0;
        int units = readUtf16(text + i, count - i, c);
        if (units == 0) {
            if (replacement == 0)
                return kInvalidInput;
            c = replacement;
            units = 1;
        }
        if (capacity - (dst - out) < utf8Length(c))
            return kOutputTooSmall;
        dst = writeUtf8(c, dst);
        i += units;
    }
    return dst - out;
}

// UTF-8 decoder that writes U+FFFD for every byte that does not start a valid sequence;
// encoded surrogates count as invalid here.
QString decodeUtf8Replacing(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        char32_t c = 0;
        int len = readUtf8(p + i, n - i, c);
        if (len == 0 || (c >= 0xD800 && c <= 0xDFFF)) {
            c = kReplacement;
            len = 1;
        }
        if (c > 0xFFFF) {
            out.append(QChar(char16_t(0xD800 | ((c - 0x10000) >> 10))));
            out.append(QChar(char16_t(0xDC00 | ((c - 0x10000) & 0x3FF))));
        } else {
            out.append(QChar(char16_t(c)));
        }
        i += len;
    }
    return out;
}

bool decodeCodePage(QByteArrayView bytes, unsigned codePage, QString& out)
{
    if (CodePage::isUtf8(codePage)) {
        out = decodeUtf8Replacing(bytes);
        return true;
    }
    return CodePage::toUtf16(bytes, codePage, out);
}

// Strict UTF-8 form of counted UTF-16; null on an unpaired surrogate.
QByteArray encodeStrict(const char16_t* text, qsizetype count)
{
    const qsizetype length = Utf16ToUtf8Length(text, count);
    if (length < 0)
        return {};
    QByteArray out(length, Qt::Uninitialized);
    Utf16ToUtf8(text, count, out.data(), length);
    return out;
}

const char16_t* unitsOf(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.constData());
}

} // namespace

qsizetype Utf16ToUtf8Length(const char16_t* text, qsizetype count)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < count;) {
        char32_t c = 0;
        const int units = readUtf16(text + i, count - i, c);
        if (units == 0)
            return kInvalidInput;
        bytes += utf8Length(c);
        i += units;
    }
    return bytes;
}

qsizetype Utf16ToUtf8(const char16_t* text, qsizetype count, char* out, qsizetype capacity)
{
    return encodeUtf8(text, count, out, capacity, 0);
}

qsizetype Utf8ToUtf16Length(const char* text, qsizetype count)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    qsizetype units = 0;
    for (qsizetype i = 0; i < count;) {
        char32_t c = 0;
        const int len = readUtf8(p + i, count - i, c);
        if (len == 0)
            return kInvalidInput;
        units += c > 0xFFFF ? 2 : 1;
        i += len;
    }
    return units;
}

qsizetype Utf8ToUtf16(const char* text, qsizetype count, char16_t* out, qsizetype capacity)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    qsizetype written = 0;
    for (qsizetype i = 0; i < count;) {
        if (written == capacity)
            return kOutputTooSmall;
        char32_t c = 0;
        const int len = readUtf8(p + i, count - i, c);
        if (len == 0)
            return kInvalidInput;
        if (c > 0xFFFF) {
            if (capacity - written < 2)
                return kOutputTooSmall;
            out[written++] = char16_t(0xD800 | ((c >> 10) - 0x40));
            out[written++] = char16_t(0xDC00 | ((c - 0x10000) & 0x3FF));
        } else {
            out[written++] = char16_t(c);
        }
        i += len;
    }
    return written;
}

bool Utf8ToCodePage(QByteArray& text, unsigned codePage, QString* wide)
{
    if (wide)
        *wide = QString();
    if (text.isNull())
        return false;
    const qsizetype length = text.size();
    // Too short to be a multi-byte sequence: the byte is taken as it stands.
    if (length <= 1) {
        if (!wide)
            return true;
        return decodeCodePage(text, codePage, *wide);
    }
    const qsizetype units = Utf8ToUtf16Length(text.constData(), length);
    if (units < 0)
        return false;

    // The UTF-16 scratch lives on the stack unless it is long or the caller keeps it.
    QVarLengthArray<char16_t, 512> scratch;
    QString decoded;
    char16_t* buffer = nullptr;
    if (wide) {
        decoded.resize(units);
        buffer = reinterpret_cast<char16_t*>(decoded.data());
    } else {
        scratch.resize(units);
        buffer = scratch.data();
    }
    Utf8ToUtf16(text.constData(), length, buffer, units);

    // Encoded apart so that a failure leaves the text as it was.
    QVarLengthArray<char, 1024> encoded(length);
    const qsizetype written = CodePage::isUtf8(codePage)
        ? encodeUtf8(buffer, units, encoded.data(), length, U'?')
        : CodePage::fromUtf16(buffer, units, codePage, encoded.data(), length);
    if (written < 0)
        return false;
    text.resize(written);
    std::memcpy(text.data(), encoded.constData(), size_t(written));
    if (wide)
        *wide = std::move(decoded);
    return true;
}

QByteArray WideToUtf8(const char16_t* text)
{
    if (!text)
        return {};
    return encodeStrict(text, qsizetype(std::char_traits<char16_t>::length(text)));
}

QByteArray StringToUtf8(const QString& text)
{
    return encodeStrict(unitsOf(text), text.size());
}

QString Utf8ToString(const QByteArray& text)
{
    // The UTF-16 form that the in-place conversion to the system code page yields.
    if (text.size() <= 1) {
        QString out;
        decodeCodePage(text, CodePage::System, out);
        return out;
    }
    const qsizetype units = Utf8ToUtf16Length(text.constData(), text.size());
    if (units < 0)
        return {};
    QString out(units, Qt::Uninitialized);
    Utf8ToUtf16(text.constData(), text.size(), reinterpret_cast<char16_t*>(out.data()), units);
    return out;
}

QByteArray StringToAnsi(const QString& text)
{
    // A replacement takes 3 bytes, as much as any unit can need.
    QByteArray out(text.size() * 3, Qt::Uninitialized);
    const qsizetype written =
        encodeUtf8(unitsOf(text), text.size(), out.data(), out.size(), kReplacement);
    out.resize(written);
    return out;
}

QString AnsiToString(const char* text)
{
    if (!text)
        return {};
    return decodeUtf8Replacing(QByteArrayView(text, qsizetype(std::strlen(text))));
}

QString CodePageToString(QByteArrayView bytes, unsigned codePage)
{
    // One rule for the system code page everywhere: the locale's charset, Windows-1252 for
    // bytes that are not valid in a UTF-8 locale.
    if (codePage == CodePage::System)
        return SystemCodePageToString(bytes.toByteArray());
    QString out;
    decodeCodePage(bytes, codePage, out);
    return out;
}
