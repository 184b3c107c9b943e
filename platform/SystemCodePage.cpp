// SystemCodePageToString: the locale's character set through iconv, Windows-1252 as fallback.
#include "platform/SystemCodePage.h"

#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <optional>
#include <vector>

namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of Windows-1252 equals Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Takes in the C locale as well, whose set glibc names ANSI_X3.4-1968. ASCII is a subset of UTF-8,
// so one strict UTF-8 decode serves both, and an empty name is treated alike.
bool isUtf8OrAscii(const QByteArray& charset)
{
    const QByteArray c = charset.toUpper();
    return c == "UTF-8" || c == "UTF8" || c == "ANSI_X3.4-1968" || c == "ASCII" ||
           c == "US-ASCII" || c.isEmpty();
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs on assignment to the QString, so hasError() can only be asked
    // afterwards. Stateless makes a sequence cut off at the end an error instead of holding it for
    // a next call.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> throughIconv(const char* charset, const QByteArray& bytes)
{
    iconv_t cd = iconv_open("UTF-16LE", charset);
    if (cd == iconv_t(-1))
        return std::nullopt;
    // Four output bytes per input byte leave room for a surrogate pair from each one.
    std::vector<char> out(size_t(bytes.size()) * 4 + 8);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1) || inLeft != 0)
        return std::nullopt;
    const size_t produced = out.size() - outLeft;
    QString text;
    text.resize(qsizetype(produced / 2));
    // Joins the little-endian pairs whatever the host's byte order: AC 20 becomes 0x20AC.
    for (size_t i = 0; i < produced / 2; ++i)
        text[qsizetype(i)] = QChar(char16_t(uchar(out[2 * i]) | (uchar(out[2 * i + 1]) << 8)));
    return text;
}

} // namespace

QString Windows1252ToString(const QByteArray& bytes)
{
    QString text;
    text.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        // 0x80 takes table entry 0, U+20AC; 0xE9 lies outside the table's range and stays U+00E9.
        text[i] = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

QString SystemCodePageToString(const QByteArray& bytes)
{
    const char* charset = nl_langinfo(CODESET);
    // A null name becomes an empty one and takes this branch, so throughIconv never gets a null
    // charset.
    if (isUtf8OrAscii(QByteArray(charset ? charset : ""))) {
        if (auto text = strictUtf8(bytes))
            return *text;
    } else if (auto text = throughIconv(charset, bytes)) {
        return *text;
    }
    return Windows1252ToString(bytes);
}
