// Code-page conversions: Windows-1252 as Windows maps it (the five unassigned bytes to the C1
// controls of the same value), every other 8-bit code page through iconv.
#include "settings/CodePage.h"

#include "platform/SystemCodePage.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <string>

namespace CodePage {
namespace {

// Converts text between UTF-16 and an 8-bit code page. Both directions split the same way:
// Windows-1252 rests on Windows1252ToString, while other numbers use an iconv descriptor opened
// for that one call. Encoding walks the text by code point through forEachCodePoint, so a
// surrogate pair that has no equivalent costs one "?" rather than two. UTF-8 is not turned away
// here, so isUtf8 has to be asked first.
constexpr char16_t kReplacement = 0xFFFD;
constexpr char kDefaultChar = '?';

// Windows-1252 byte of a code point, or -1; decoding is Windows1252ToString's.
int cp1252Byte(char32_t c)
{
    // These ranges have the same values in Windows-1252 and Unicode.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    // Decoding bytes 0x80 to 0x9F once gives a reverse table where the position plus 0x80 is the
    // byte: U+20AC is at position 0, so it encodes as 0x80.
    static const QString high = [] {
        QByteArray bytes(32, Qt::Uninitialized);
        for (int i = 0; i < 32; ++i)
            bytes[i] = char(0x80 + i);
        return Windows1252ToString(bytes);
    }();
    // Without the range test the cast would drop the upper bits and take U+120AC for U+20AC.
    const qsizetype i = c > 0xFFFF ? -1 : high.indexOf(QChar(char16_t(c)));
    return i < 0 ? -1 : int(0x80 + i);
}

std::string iconvName(unsigned codePage)
{
    // The charset is that of the locale in force at the time of the call, so it follows setlocale.
    if (codePage == System)
        return nl_langinfo(CODESET);
    return "CP" + std::to_string(codePage);
}

// One iconv descriptor, closed when it goes out of scope.
class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str()))
    {
    }
    ~Converter()
    {
        if (ok())
            iconv_close(cd_);
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open reports failure as the value -1, not as null.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    size_t run(char** in, size_t* inLeft, char** out, size_t* outLeft)
    {
        return iconv(cd_, in, inLeft, out, outLeft);
    }

private:
    iconv_t cd_;
};

// Splits UTF-16 into code points; a lone surrogate is handed on as itself.
template <typename F>
void forEachCodePoint(const char16_t* text, qsizetype count, F&& f)
{
    for (qsizetype i = 0; i < count; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i then skips
            // the low half.
            c = 0x10000 + ((c & 0x3FF) << 10) + (text[i + 1] & 0x3FF);
            ++i;
        }
        if (!f(c))
            return;
    }
}

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void appendCodePoint(QString& out, char32_t c)
{
    if (c > 0xFFFF) {
        out.append(QChar(char16_t(0xD800 | ((c - 0x10000) >> 10))));
        out.append(QChar(char16_t(0xDC00 | ((c - 0x10000) & 0x3FF))));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

qsizetype fromUtf16Iconv(const char16_t* text, qsizetype count, unsigned codePage, char* out,
                         qsizetype capacity)
{
    Converter conv(iconvName(codePage), "UTF-32LE");
    if (!conv.ok())
        return -2;
    char* dst = out;
    size_t left = size_t(capacity);
    bool full = false;
    // One character per iconv call, so a character that cannot be encoded is replaced alone and
    // the text after it is unaffected.
    forEachCodePoint(text, count, [&](char32_t c) {
        char unit[4];
        qToLittleEndian<quint32>(c, unit);
        char* src = unit;
        size_t srcLeft = sizeof unit;
        if (!isSurrogate(c)) {
            if (conv.run(&src, &srcLeft, &dst, &left) != size_t(-1))
                return true;
            if (errno != EILSEQ) { // E2BIG: no room for this character
                full = true;
                return false;
            }
        }
        if (left == 0) {
            full = true;
            return false;
        }
        *dst++ = kDefaultChar;
        --left;
        return true;
    });
    // A stateful code page may have to return to its initial shift state.
    if (full || conv.run(nullptr, nullptr, &dst, &left) == size_t(-1))
        return -1;
    return dst - out;
}

bool toUtf16Iconv(QByteArrayView bytes, unsigned codePage, QString& out)
{
    Converter conv("UTF-32LE", iconvName(codePage));
    if (!conv.ok())
        return false;
    char* src = const_cast<char*>(bytes.data());
    size_t srcLeft = size_t(bytes.size());
    // Holds whole 4-byte units. Longer input stops with E2BIG, and the loop continues from src
    // with the buffer emptied.
    char buffer[256 * 4];
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t left = sizeof buffer;
        const size_t rc = conv.run(&src, &srcLeft, &dst, &left);
        // errno is saved before the appends below, which may allocate memory and change it.
        const int error = rc == size_t(-1) ? errno : 0;
        for (const char* p = buffer; p < dst; p += 4)
            appendCodePoint(out, qFromLittleEndian<quint32>(p));
        if (error == EILSEQ) {
            out.append(QChar(kReplacement));
            // iconv leaves src at the offending byte; without this step the loop would never end.
            ++src;
            --srcLeft;
        } else if (error == EINVAL) { // a character cut off at the end
            out.append(QChar(kReplacement));
            break;
        } else if (error != 0 && error != E2BIG) {
            return false;
        }
    }
    return true;
}

} // namespace

bool isUtf8(unsigned codePage)
{
    if (codePage == Utf8)
        return true;
    if (codePage != System)
        return false;
    const char* set = nl_langinfo(CODESET);
    return strcasecmp(set, "UTF-8") == 0 || strcasecmp(set, "UTF8") == 0;
}

qsizetype fromUtf16(const char16_t* text, qsizetype count, unsigned codePage, char* out,
                    qsizetype capacity)
{
    if (codePage != Windows1252)
        return fromUtf16Iconv(text, count, codePage, out, capacity);
    qsizetype written = 0;
    bool full = false;
    forEachCodePoint(text, count, [&](char32_t c) {
        // Testing before the write lets an exact fit succeed: three characters with capacity 3
        // return 3, but with capacity 2 they return -1 after two bytes have been written.
        if (written == capacity) {
            full = true;
            return false;
        }
        const int b = cp1252Byte(c);
        out[written++] = b < 0 ? kDefaultChar : char(b);
        return true;
    });
    return full ? -1 : written;
}

bool toUtf16(QByteArrayView bytes, unsigned codePage, QString& out)
{
    out.clear();
    if (codePage != Windows1252) {
        if (!toUtf16Iconv(bytes, codePage, out)) {
            // A failure partway may leave characters already decoded in out.
            out.clear();
            return false;
        }
        return true;
    }
    out = Windows1252ToString(bytes.toByteArray());
    return true;
}

} // namespace CodePage
