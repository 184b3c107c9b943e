// CSV files as other programs see them: round trips in UTF-8, UTF-16 either way round and the
// system code page, with quotes, commas and line breaks; the bytes written; and the reading
// rules for rows written by hand.
#include "contacts/CCSVFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// gtest finds PrintTo by argument-dependent lookup, so it must sit in the namespace QString lives
// in: Qt's own if Qt was built with one, the global one otherwise. Failed comparisons of rows then
// show quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Each test gets a new fixture object and so its own temporary directory, which goes away with it.
// File names can therefore repeat between tests without one seeing the other's data.
class CsvFile : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A file that cannot be opened gives an empty array, the same as an empty file. The
    // comparisons below expect at least one byte, so a missing file still fails them.
    QByteArray Bytes(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // ASSERT_TRUE returns from this helper but does not end the calling test. The QFile closes
    // when it goes out of scope, so the bytes are on disk before the caller opens the path again.
    void Put(const QString& path, const QByteArray& bytes) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A file that does not open gives no rows, just as an empty one does. The default code page is
    // UTF-8, so callers with another one must pass it.
    std::vector<QStringList> ReadAll(const QString& path, int codePage = CStdioFileEx::kUtf8) const
    {
        CCSVFile csv;
        csv.codePage = codePage;
        std::vector<QStringList> rows;
        if (!csv.Open(path, CStdioFileEx::modeRead))
            return rows;
        QStringList fields;
        while (csv.ReadRow(fields))
            rows.push_back(fields);
        return rows;
    }

    QTemporaryDir dir;
};

// No row ends in an empty field: the reader gives no field for a trailing comma, so such a row
// would come back one field shorter. The phone sign lies outside the basic plane and takes a
// surrogate pair in UTF-16. The system code page is tested with these rows as well, so it has to
// be able to hold them all, as UTF-8 can.
const std::vector<QStringList> kRows = {
    {"Type", "Name", "Number", "Time", "Duration", "Info"},
    {"in", "Smith, John", "200", "1700000000", "5", "Call Ended"},
    {"out", "say \"hi\"", "sip:bob@example.org", "1", "0", "", "x"},
    {"miss", "two\nlines", "carriage\r\nreturn", "\"", ",", "\"quoted, twice\"\n"},
    {"in", QString::fromUtf8("Jürgen Ölmann"), QString::fromUtf8("€ 5"), "", "x", "end"},
    {"in", QString::fromUtf8("\xf0\x9f\x93\x9e phone"), "a  b", "", "", "last"},
};

struct Encoding {
    const char* name;
    unsigned flags;
    int codePage;
    bool bom;
    QByteArray start;   // the file's first bytes
};

TEST_F(CsvFile, RoundTripsInEveryEncoding)
{
    // The UTF-16 starts contain zero bytes and need an explicit length: built from the bare
    // literal, "T\0y\0" would end after the T. The last entry asks for a mark but expects none,
    // since a mark belongs to the Unicode encodings.
    const Encoding encodings[] = {
        {"utf8", CStdioFileEx::modeCreate, CStdioFileEx::kUtf8, true, "\xEF\xBB\xBFType,"},
        {"utf8-nobom", CStdioFileEx::modeCreate, CStdioFileEx::kUtf8, false, "Type,"},
        {"utf16le", CStdioFileEx::modeCreate | CStdioFileEx::modeWriteUnicode, CStdioFileEx::kUtf8, true,
         QByteArray("\xFF\xFET\0y\0", 6)},
        {"utf16le-nobom", CStdioFileEx::modeCreate | CStdioFileEx::modeWriteUnicode, CStdioFileEx::kUtf8, false,
         QByteArray("T\0y\0", 4)},
        {"utf16be", CStdioFileEx::modeCreate | CStdioFileEx::modeWriteUnicode | CStdioFileEx::modeWriteUnicodeBigEndian,
         CStdioFileEx::kUtf8, true, QByteArray("\xFE\xFF\0T\0y", 6)},
        {"utf16be-nobom", CStdioFileEx::modeCreate | CStdioFileEx::modeWriteUnicode | CStdioFileEx::modeWriteUnicodeBigEndian,
         CStdioFileEx::kUtf8, false, QByteArray("\0T\0y", 4)},
        {"system", CStdioFileEx::modeCreate, CStdioFileEx::kSystemCodePage, true, "Type,"},
    };
    for (const Encoding& e : encodings) {
        SCOPED_TRACE(e.name);
        const QString path = Path(e.name);
        CCSVFile out;
        out.codePage = e.codePage;
        out.writeBOM = e.bom;
        ASSERT_TRUE(out.Open(path, e.flags));
        for (const QStringList& row : kRows)
            ASSERT_TRUE(out.WriteRow(row));
        // Bytes and ReadAll open the path through handles of their own, so whatever is still
        // buffered has to be written out first.
        ASSERT_TRUE(out.Close());
        EXPECT_TRUE(Bytes(path).startsWith(e.start)) << Bytes(path).left(8).toHex().toStdString();
        // Reading passes the code page but no UTF-16 flag, so the reader has to recognise both
        // byte orders from the content, with the mark and without it.
        EXPECT_EQ(ReadAll(path, e.codePage), kRows);
    }
}

TEST_F(CsvFile, WritesTheQuotingAndLineEndsOtherReadersExpect)
{
    const QString path = Path("bytes.csv");
    CCSVFile out;
    out.codePage = CStdioFileEx::kUtf8;
    ASSERT_TRUE(out.Open(path, CStdioFileEx::modeCreate));
    ASSERT_TRUE(out.WriteRow({"a b", "c,d", "e\"f", ""}));
    ASSERT_TRUE(out.WriteRow({"x\ny", "", "z"}));
    ASSERT_TRUE(out.Close());
    // Quotes appear just around fields with a comma, a quote or a line break: e"f becomes "e""f",
    // while a b and the empty fields stay bare. Rows end in a plain line feed. The mark is a
    // literal of its own because the a after it would otherwise be read as another digit of the
    // hex escape.
    EXPECT_EQ(Bytes(path), QByteArray("\xEF\xBB\xBF" "a b,\"c,d\",\"e\"\"f\",\n\"x\ny\",,z\n"));
}

TEST_F(CsvFile, ReadsRowsAsWrittenByHand)
{
    // In the closing quote case the x is used up where the separator should be, so the comma after
    // it ends an empty field and the row has three. In the trimming case blanks go at the ends of
    // the line but not around the inner comma, which leaves "a " and " b".
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<QStringList> rows;
    } cases[] = {
        {"crlf and no final line feed", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"trailing comma gives no field", "a,b,\n", {{"a", "b"}}},
        {"two commas give an empty field", "a,,b\n", {{"a", "", "b"}}},
        {"character after a closing quote is lost", "\"a\"x,b\n", {{"a", "", "b"}}},
        {"line trimmed, inner spaces kept", "  a , b  \n", {{"a ", " b"}}},
        {"unclosed quote takes the rest of the file", "\"a,b\nc\n", {{"a,b\nc"}}},
        {"quoted field across lines keeps its CR LF", "\"one\r\ntwo\",3\r\nx\r\n", {{"one\r\ntwo", "3"}, {"x"}}},
        {"spaces before a line break inside quotes stay", "\"a  \n b\"\n", {{"a  \n b"}}},
        {"empty line gives an empty row", "a\n\nb\n", {{"a"}, {}, {"b"}}},
        {"utf8 without mark", "\xC3\xA9,1\n", {{QString::fromUtf8("\xC3\xA9"), "1"}}},
        {"utf8 with mark", "\xEF\xBB\xBF\xC3\xA9,1\n", {{QString::fromUtf8("\xC3\xA9"), "1"}}},
        {"utf16le without mark", QByteArray("a\0,\0b\0\n\0", 8), {{"a", "b"}}},
        {"utf16be without mark", QByteArray("\0a\0,\0b\0\n", 8), {{"a", "b"}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path. Opening with WriteOnly truncates, so nothing of a longer
        // earlier case remains behind a shorter one.
        const QString path = Path("hand.csv");
        Put(path, c.bytes);
        EXPECT_EQ(ReadAll(path), c.rows);
    }
}

TEST_F(CsvFile, ReadRowAtTheEndLeavesTheFieldsAlone)
{
    const QString path = Path("end.csv");
    Put(path, "a,b\n");
    CCSVFile csv;
    csv.codePage = CStdioFileEx::kUtf8;
    ASSERT_TRUE(csv.Open(path, CStdioFileEx::modeRead));
    // The list starts with more entries than the row has, which shows that ReadRow replaces the
    // contents instead of appending or overwriting just the first two.
    QStringList fields{"x", "y", "z"};
    ASSERT_TRUE(csv.ReadRow(fields));
    EXPECT_EQ(fields, (QStringList{"a", "b"}));
    EXPECT_FALSE(csv.ReadRow(fields));
    EXPECT_EQ(fields, (QStringList{"a", "b"}));
    csv.Seek(0, CStdioFileEx::begin);   // back at the start the mark is skipped again
    ASSERT_TRUE(csv.ReadRow(fields));
    EXPECT_EQ(fields, (QStringList{"a", "b"}));
}

TEST_F(CsvFile, CodePagesMarkWhatTheyCannotHold)
{
    const QString path = Path("1252.csv");
    CCSVFile out;
    out.codePage = 1252;
    ASSERT_TRUE(out.Open(path, CStdioFileEx::modeCreate));
    ASSERT_TRUE(out.WriteRow({QString::fromUtf8("\xC3\xA9?\xE2\x82\xAC\xE2\x98\x8E")}));   // é ? € ☎
    ASSERT_TRUE(out.Close());
    // In code page 1252 é is E9 and € is 80. The telephone sign has no place there and becomes #,
    // not ?, so it stays distinct from the real question mark before it. No mark is written for a
    // code page.
    EXPECT_EQ(Bytes(path), QByteArray("\xE9?\x80#\n"));
    EXPECT_EQ(ReadAll(path, 1252), (std::vector<QStringList>{{QString::fromUtf8("\xC3\xA9?\xE2\x82\xAC#")}}));
}

TEST_F(CsvFile, OpenAndWriteFailuresAreReported)
{
    CCSVFile csv;
    QString error;
    EXPECT_FALSE(csv.Open(dir.filePath("missing/calls.csv"), CStdioFileEx::modeCreate, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(csv.Open(dir.filePath("nothing-here.csv"), CStdioFileEx::modeRead));
    EXPECT_FALSE(csv.WriteRow({"a"})) << "nothing open";

    // Linux has /dev/full, a device that opens normally but fails writes with "no space left".
    // Systems without it skip this part.
    if (QFile::exists("/dev/full")) {
        CCSVFile full;
        full.codePage = CStdioFileEx::kUtf8;
        ASSERT_TRUE(full.Open("/dev/full", CStdioFileEx::modeWrite));
        bool written = true;
        // Each row is 101 bytes with its line feed, about 200 KB in all, so a usual file buffer
        // must be flushed to the device long before the end.
        for (int i = 0; i < 2000 && written; ++i)
            written = full.WriteRow({QString(100, QLatin1Char('x'))});
        // The error may show up in a WriteRow or, if everything was still buffered, in Close.
        // Either one satisfies the test, and Close is not called once a row has failed.
        EXPECT_FALSE(written && full.Close()) << "a full disk is not success";
    }
}

} // namespace
