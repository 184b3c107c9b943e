// Text file encodings: byte-order marks, UTF-16 either way round, UTF-8 and code pages.
#include "contacts/CStdioFileEx.h"

#include "platform/SystemCodePage.h"
#include "settings/CodePage.h"
#include "settings/TextEncoding.h"

#include <QtEndian>

#include <langinfo.h>

namespace {

// Converts between QString and the bytes of a text file. For reading, Open loads the whole file
// into content and decides between UTF-16 and byte text, and ReadLine then walks readPos through
// it, decoding one line at a time. For writing, WriteString encodes each text and passes it
// straight to the file. Both ways depend on isUnicode, isBigEndian and codePage; Open sets the
// first two but leaves codePage alone, so the caller has to choose it before the first read or
// write.
const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);
const QByteArray kUtf16LeBom("\xFF\xFE", 2);
const QByteArray kUtf16BeBom("\xFE\xFF", 2);

// A locale whose charset is UTF-8 or plain ASCII has no code page of its own: its files are
// UTF-8, as SystemCodePageToString reads them.
bool SystemWritesUtf8()
{
    if (CodePage::isUtf8(CodePage::System))
        return true;
    // The name of the C locale's charset varies, so the usual spellings of ASCII are compared. The
    // first is the one glibc reports.
    const QByteArray charset(nl_langinfo(CODESET));
    return charset == "ANSI_X3.4-1968" || charset == "ASCII" || charset == "US-ASCII";
}

QByteArray EncodeCodePage(const QString& text, unsigned codePage, char defaultChar)
{
    QByteArray out(text.size() * 4 + 4, Qt::Uninitialized);
    qsizetype written = CodePage::fromUtf16(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), codePage,
                                           out.data(), out.size());
    // When the whole conversion fails, the result is one mark for each UTF-16 unit, so a surrogate
    // pair gives two.
    if (written < 0)
        return QByteArray(text.size(), defaultChar);
    out.truncate(written);
    // The converter marks what it cannot hold with "?": put the file's own mark there.
    if (defaultChar != '?' && out.count('?') > text.count(QLatin1Char('?'))) {
        QByteArray marked;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A surrogate pair is one character and has to reach the converter whole; the end of
            // the loop body skips its second half.
            const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QString one = text.mid(i, length);
            char buffer[16];
            const qsizetype n = CodePage::fromUtf16(reinterpret_cast<const char16_t*>(one.utf16()), one.size(), codePage,
                                                   buffer, sizeof buffer);
            if (n == 1 && buffer[0] == '?' && one != QLatin1String("?"))
                marked.append(defaultChar);
            else if (n > 0)
                marked.append(buffer, n);
            else
                marked.append(defaultChar);
            i += length - 1;
        }
        return marked;
    }
    return out;
}

} // namespace

bool CStdioFileEx::Open(const QString& path, unsigned flags, QString* error)
{
    isUnicode = (flags & modeWriteUnicode) != 0;
    isBigEndian = isUnicode && (flags & modeWriteUnicodeBigEndian) != 0;
    // Has to be stored before the first call of Writing(), which reads it.
    openFlags = flags;
    content.clear();
    readPos = 0;
    file.setFileName(path);
    QIODevice::OpenMode mode = QIODevice::ReadOnly;
    if (Writing())
        mode = (flags & modeCreate) ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::WriteOnly;
    if (!file.open(mode)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!Writing()) {
        content = file.readAll();
        // A read error part of the way would otherwise pass for a shorter file.
        if (file.error() != QFileDevice::NoError) {
            if (error)
                *error = file.errorString();
            file.close();
            return false;
        }
        // Two bytes decide: a byte-order mark, or a zero byte next to the first character.
        if (content.size() >= 2) {
            // The bytes 61 00 mean little endian, 00 61 big endian, and 61 62 byte text. A file of
            // a single byte stays byte text.
            const QByteArray head = content.left(2);
            if (head == kUtf16LeBom || (content[1] == 0 && content[0] != 0)) {
                isUnicode = true;
            } else if (head == kUtf16BeBom || (content[0] == 0 && content[1] != 0)) {
                isUnicode = true;
                isBigEndian = true;
            }
        }
        checkBOM = true;
    }
    return true;
}

bool CStdioFileEx::Close(QString* error)
{
    if (!file.isOpen())
        return true;
    // QFile buffers what is written, and its close() ignores flush errors, so a full disk may show
    // only in this explicit flush. The error text is fetched before close() for the same reason.
    const bool flushed = !Writing() || file.flush();
    const bool ok = flushed && file.error() == QFileDevice::NoError;
    if (!ok && error)
        *error = file.errorString();
    file.close();
    content.clear();
    return ok;
}

// Runs at the first read rather than in Open, so codePage may still be set after opening. Only
// position 0 can hold a mark, and for byte text only UTF-8 has one.
void CStdioFileEx::SkipByteOrderMark()
{
    if (!checkBOM || readPos != 0)
        return;
    if (isUnicode) {
        if (content.startsWith(isBigEndian ? kUtf16BeBom : kUtf16LeBom))
            readPos = 2;
    } else if (codePage == kUtf8 && content.startsWith(kUtf8Bom)) {
        readPos = 3;
    }
}

bool CStdioFileEx::ReadLine(QString& line, QString& ending)
{
    if (Writing() || !file.isOpen())
        return false;
    SkipByteOrderMark();
    // Checked after the mark is skipped, so a file that holds nothing else has no lines. A line
    // feed at the very end does not start another, empty line.
    if (readPos >= content.size())
        return false;
    checkBOM = false;
    if (isUnicode) {
        const qint64 units = (content.size() - readPos) / 2;
        const char* data = content.constData() + readPos;
        line.clear();
        qint64 i = 0;
        bool endOfLine = false;
        // The cap keeps a short line in a huge file from reserving space for all the rest of it.
        line.reserve(qsizetype(std::min<qint64>(units, 4096)));
        for (; i < units; ++i) {
            const char16_t unit = isBigEndian ? qFromBigEndian<char16_t>(data + 2 * i)
                                              : qFromLittleEndian<char16_t>(data + 2 * i);
            if (unit == u'\n') {
                endOfLine = true;
                // Counts the line feed as consumed: for "a" and a line feed, i ends at 2 and
                // readPos moves on by 4 bytes.
                ++i;
                break;
            }
            line.append(QChar(unit));
        }
        readPos += 2 * i;
        // With 5 bytes left and no line feed, two units are read and one byte remains. Left there,
        // it would give an extra empty line on the next call.
        if (!endOfLine && readPos < content.size())
            readPos = content.size();   // a trailing odd byte holds no character
        ending = endOfLine ? QStringLiteral("\n") : QString();
    } else {
        qsizetype newline = content.indexOf('\n', readPos);
        const qsizetype stop = newline < 0 ? content.size() : newline;
        // The bytes are cut at the line feed before decoding. In UTF-8 that byte is never part of
        // a longer character, so none is split.
        line = DecodeBytes(QByteArrayView(content).sliced(readPos, stop - readPos));
        readPos = newline < 0 ? content.size() : newline + 1;
        ending = newline < 0 ? QString() : QStringLiteral("\n");
    }
    // Only one carriage return is taken off, and it goes into ending, so that CCSVFile can put the
    // original break back into a quoted field. A last line with no line feed can thus end in a
    // carriage return alone.
    if (line.endsWith(QLatin1Char('\r'))) {
        line.chop(1);
        ending.prepend(QLatin1Char('\r'));
    }
    return true;
}

bool CStdioFileEx::ReadString(QString& line)
{
    QString ending;
    return ReadLine(line, ending);
}

QString CStdioFileEx::DecodeBytes(QByteArrayView bytes) const
{
    if (codePage == kUtf8)
        return QString::fromUtf8(bytes);
    // Has to come before the cast below, which would turn -1 into a huge code page number.
    if (codePage == kSystemCodePage)
        return SystemCodePageToString(bytes.toByteArray());
    return CodePageToString(bytes, unsigned(codePage));
}

QByteArray CStdioFileEx::EncodeText(const QString& text) const
{
    if (isUnicode) {
        // Each UTF-16 unit takes two bytes, and surrogates pass through as they are: "A" is
        // written as 41 00, or as 00 41 in big endian.
        QByteArray out(text.size() * 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (isBigEndian)
                qToBigEndian<char16_t>(text[i].unicode(), out.data() + 2 * i);
            else
                qToLittleEndian<char16_t>(text[i].unicode(), out.data() + 2 * i);
        }
        return out;
    }
    // UTF-8 can hold every character, so this path needs no default mark.
    if (codePage == kUtf8 || (codePage == kSystemCodePage && SystemWritesUtf8()))
        return text.toUtf8();
    return EncodeCodePage(text, codePage == kSystemCodePage ? CodePage::System : unsigned(codePage), defaultChar);
}

bool CStdioFileEx::WriteString(const QString& text)
{
    if (!Writing() || !file.isOpen())
        return false;
    QByteArray bytes;
    // The mark goes out in the same write as the first text, and again after a Seek back to 0,
    // over the old one. The system code page gets none, even where it is UTF-8.
    if (writeBOM && file.pos() == 0) {
        if (isUnicode)
            bytes = isBigEndian ? kUtf16BeBom : kUtf16LeBom;
        else if (codePage == kUtf8)
            bytes = kUtf8Bom;
    }
    bytes += EncodeText(text);
    // A short write counts as a failure too.
    return file.write(bytes) == bytes.size();
}

qint64 CStdioFileEx::Seek(qint64 offset, SeekFrom from)
{
    // ReadLine cleared the flag, and without this a second pass from 0 would return the mark as
    // text.
    checkBOM = true;
    if (Writing()) {
        const qint64 base = from == begin ? 0 : from == current ? file.pos() : file.size();
        file.seek(base + offset);
        return file.pos();
    }
    const qint64 base = from == begin ? 0 : from == current ? readPos : content.size();
    // Offsets are in bytes and include the mark, so in UTF-16 they have to stay even. In a file of
    // 10 bytes, 5 forward from 8 stops at 10, and 20 back from the end stops at 0.
    readPos = std::clamp<qint64>(base + offset, 0, content.size());
    return readPos;
}
