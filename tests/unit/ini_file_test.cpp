// The ini engine seen from the file: profile rules, bytes on disk, bad files, failed writes.
#include "Utf16File.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets a folder of its own. Files are written and read back here as raw bytes, past
// IniFile, so the checks do not depend on the code under test.
class IniFileTest : public ::testing::Test
{
protected:
    QString path() const { return dir.filePath(QStringLiteral("test.ini")); }
    // Rewrites the file in place, and closing it on return flushes the bytes. The function returns
    // void because ASSERT_TRUE needs that; a failed open leaves only this function, not the test.
    void put(const QByteArray& bytes) const
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void putText(const QString& text) const { put(Utf16File(text)); }
    // A file that cannot be opened gives an empty array, the same as an empty file.
    QByteArray bytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Hidden files are listed too, so that a temporary left behind under a dotted name is noticed.
    QStringList dirEntries() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    QTemporaryDir dir;
};

struct ReadCase
{
    const char* name;
    const char16_t* file;
    const char16_t* section;
    const char16_t* key;
    const char16_t* expected; // nullptr: missing (the default "DEF" is returned)
};

TEST_F(IniFileTest, ReadRules)
{
    const QString longValue(1000, u'x');
    // Only the first section of a name is searched: in "first of duplicate sections" b stands in
    // the second one, so it counts as missing. An empty value, on the other hand, is found and
    // does not give the default.
    const ReadCase cases[] = {
        {"case-insensitive names", u"[Settings]\r\nKey=Value\r\n", u"settings", u"KEY", u"Value"},
        {"double quotes removed", u"[S]\r\nk=\"  a b  \"\r\n", u"S", u"k", u"  a b  "},
        {"single quotes removed", u"[S]\r\nk='x'\r\n", u"S", u"k", u"x"},
        {"unpaired quotes kept", u"[S]\r\nk=\"x'\r\n", u"S", u"k", u"\"x'"},
        {"lone quote kept", u"[S]\r\nk=\"\r\n", u"S", u"k", u"\""},
        {"inner quotes kept", u"[S]\r\nk=a \"b\" c\r\n", u"S", u"k", u"a \"b\" c"},
        {"blanks around trimmed", u"[S]\r\n  k  =  v w  \r\n", u"S", u"k", u"v w"},
        {"equals inside value", u"[S]\r\nk=a=b\r\n", u"S", u"k", u"a=b"},
        {"empty value", u"[S]\r\nk=\r\n", u"S", u"k", u""},
        {"missing key", u"[S]\r\na=1\r\n", u"S", u"b", nullptr},
        {"missing section", u"[S]\r\na=1\r\n", u"T", u"a", nullptr},
        {"first of duplicate keys", u"[S]\r\na=1\r\na=2\r\n", u"S", u"a", u"1"},
        {"first of duplicate sections", u"[S]\r\na=1\r\n[s]\r\na=2\r\nb=3\r\n", u"S", u"b", nullptr},
        {"comment is no key", u"[S]\r\n;a=1\r\n", u"S", u";a", nullptr},
        {"key before any section", u"a=1\r\n[S]\r\n", u"S", u"a", nullptr},
        {"LF line ends", u"[S]\nA=1\nb=2", u"S", u"b", u"2"},
        {"header with blanks", u"  [ S ]  \r\nk=v\r\n", u"S", u"k", u"v"},
        {"line without equals is no key", u"[S]\r\nlonely\r\n", u"S", u"lonely", nullptr},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        putText(QString::fromUtf16(c.file));
        // A new IniFile for each case, so nothing read earlier can answer for it.
        const QString got = IniFile(path()).readString(QString::fromUtf16(c.section),
                                                       QString::fromUtf16(c.key), u"DEF"_qs);
        EXPECT_EQ(got, c.expected ? QString::fromUtf16(c.expected) : u"DEF"_qs);
    }

    putText(u"[S]\r\nk="_qs + longValue + u"\r\n"_qs);
    EXPECT_EQ(IniFile(path()).readString(u"S"_qs, u"k"_qs), longValue) << "values are read whole";
}

struct EditCase
{
    const char* name;
    const char16_t* before;
    // Has to return true; the result is then judged by the bytes on disk.
    std::function<bool(IniFile&)> op;
    const char16_t* after;
};

TEST_F(IniFileTest, WriteRules)
{
    // An appended key goes before the blank line that ends its section. Deleting is wider than
    // reading: "delete section" removes both [S] and [s], while a read stops at the first.
    const EditCase cases[] = {
        {"replace in place", u"[S]\r\na=1\r\nb=2\r\n",
         [](IniFile& f) { return f.writeString(u"S"_qs, u"a"_qs, u"3"_qs); }, u"[S]\r\na=3\r\nb=2\r\n"},
        {"keeps the key's spelling", u"[S]\r\nKey=1\r\n",
         [](IniFile& f) { return f.writeString(u"s"_qs, u"key"_qs, u"2"_qs); }, u"[S]\r\nKey=2\r\n"},
        {"append at the end of its section", u"[S]\r\na=1\r\n\r\n[T]\r\nx=1\r\n",
         [](IniFile& f) { return f.writeString(u"S"_qs, u"b"_qs, u"2"_qs); },
         u"[S]\r\na=1\r\nb=2\r\n\r\n[T]\r\nx=1\r\n"},
        {"new section at the end", u"[S]\r\na=1\r\n",
         [](IniFile& f) { return f.writeString(u"T"_qs, u"k"_qs, u"v"_qs); },
         u"[S]\r\na=1\r\n[T]\r\nk=v\r\n"},
        {"first key of a fresh file", u"[Settings]",
         [](IniFile& f) { return f.writeString(u"Settings"_qs, u"accountId"_qs, u"0"_qs); },
         u"[Settings]\r\naccountId=0\r\n"},
        {"LF file written with CR LF", u"[S]\na=1\n",
         [](IniFile& f) { return f.writeString(u"S"_qs, u"a"_qs, u"2"_qs); }, u"[S]\r\na=2\r\n"},
        {"line breaks stripped from values", u"[S]\r\n",
         [](IniFile& f) { return f.writeString(u"S"_qs, u"k"_qs, u"a\r\n[X]\nb=c"_qs); },
         u"[S]\r\nk=a[X]b=c\r\n"},
        {"delete key", u"[S]\r\na=1\r\nb=2\r\n",
         [](IniFile& f) { return f.deleteKey(u"s"_qs, u"A"_qs); }, u"[S]\r\nb=2\r\n"},
        {"delete section", u"[S]\r\na=1\r\n[T]\r\nb=2\r\n[s]\r\nc=3\r\n",
         [](IniFile& f) { return f.deleteSection(u"S"_qs); }, u"[T]\r\nb=2\r\n"},
        {"comments and odd lines kept", u";note\r\n[S]\r\n; c\r\nodd\r\na=1\r\n",
         [](IniFile& f) { return f.writeString(u"S"_qs, u"a"_qs, u"2"_qs); },
         u";note\r\n[S]\r\n; c\r\nodd\r\na=2\r\n"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        putText(QString::fromUtf16(c.before));
        IniFile f(path());
        EXPECT_TRUE(c.op(f));
        // The whole file is compared, so lines the edit should not touch are checked as well,
        // along with the line ends.
        EXPECT_EQ(bytes(), Utf16File(QString::fromUtf16(c.after)));
    }
}

TEST_F(IniFileTest, RefusesNamesThatWouldBreakTheFile)
{
    putText(u"[S]\r\n"_qs);
    IniFile f(path());
    // Written out, this would be the line "a=b=1", which reads back as key a with value "b=1".
    EXPECT_FALSE(f.writeString(u"S"_qs, u"a=b"_qs, u"1"_qs));
    EXPECT_FALSE(f.writeString(u"S"_qs, u"a\nb"_qs, u"1"_qs));
    // The bracket would end the section's header early. Names are refused, whereas line breaks in
    // a value are merely stripped.
    EXPECT_FALSE(f.writeString(u"S]x"_qs, u"a"_qs, u"1"_qs));
    EXPECT_FALSE(f.writeString(u"S"_qs, QString(), u"1"_qs));
    EXPECT_EQ(bytes(), Utf16File(u"[S]\r\n"_qs));
}

TEST_F(IniFileTest, ListsKeysAndSections)
{
    putText(u"[A]\r\nx=1\r\nY=2\r\n;z=3\r\n[Empty]\r\n[B]\r\nq=\r\n"_qs);
    IniFile f(path());
    // Keys come in the order of the file and with its spelling, though the section is found
    // regardless of case. The commented z is left out.
    EXPECT_EQ(f.keys(u"a"_qs), (QStringList{u"x"_qs, u"Y"_qs}));
    EXPECT_EQ(f.sections(), (QStringList{u"A"_qs, u"Empty"_qs, u"B"_qs}));
    EXPECT_TRUE(IniSectionExists(u"B"_qs, path())) << "a key with an empty value counts";
    // sections() lists an empty section, but this function wants at least one key in it.
    EXPECT_FALSE(IniSectionExists(u"Empty"_qs, path()));
    EXPECT_FALSE(IniSectionExists(u"C"_qs, path()));
}

TEST_F(IniFileTest, NoChangeLeavesBytesAndFileAlone)
{
    const QByteArray original = Utf16File(u"[S]\na=1\n"_qs); // LF ends: any rewrite would show
    put(original);
    struct stat before{};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &before), 0);
    IniFile f(path());
    // Deleting what is not there is a success, as is writing the value the file already has; none
    // of the four calls may touch the disk.
    EXPECT_TRUE(f.deleteKey(u"S"_qs, u"missing"_qs));
    EXPECT_TRUE(f.deleteKey(u"T"_qs, u"a"_qs));
    EXPECT_TRUE(f.deleteSection(u"T"_qs));
    EXPECT_TRUE(f.writeString(u"S"_qs, u"a"_qs, u"1"_qs));
    struct stat after{};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &after), 0);
    EXPECT_EQ(bytes(), original);
    // A file replaced by a new one would have another inode, so this catches a rewrite even if its
    // bytes were the same.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(IniFileTest, WrittenFileIsPrivate)
{
    putText(u"[S]\r\n"_qs);
    ::chmod(QFile::encodeName(path()).constData(), 0644);
    // The file was open to other readers with 0644. The write has to narrow that, not carry the
    // old mode over.
    EXPECT_TRUE(IniFile(path()).writeString(u"S"_qs, u"a"_qs, u"1"_qs));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // The mask drops the file type, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QString fresh = dir.filePath(u"new.ini"_qs);
    EXPECT_TRUE(IniFile(fresh).writeString(u"S"_qs, u"a"_qs, u"1"_qs));
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(dirEntries(), (QStringList{u"new.ini"_qs, u"test.ini"_qs})) << "no temporary left";
}

TEST_F(IniFileTest, FailingWriteKeepsOldFile)
{
    const QByteArray original = Utf16File(u"[S]\r\na=1\r\n"_qs);
    put(original);
    // Let the kernel refuse any file beyond 64 bytes, so the new file's write fails.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. A process without privileges can raise it again up to the
    // hard limit, but could not restore a hard limit once lowered.
    rlimit small = old;
    // The old file takes 22 bytes and stays below this; the new one would take 220, 109 characters
    // of two bytes and the mark. With SIGXFSZ ignored the write returns an error instead of ending
    // the process.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = IniFile(path()).writeString(u"S"_qs, u"a"_qs, QString(100, u'z'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and handler hold for the whole process, so both are put back before the first check
    // can fail and leave the test.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(bytes(), original);
    EXPECT_EQ(IniFile(path()).readString(u"S"_qs, u"a"_qs), u"1"_qs);
    EXPECT_EQ(dirEntries(), QStringList{u"test.ini"_qs}) << "no temporary left";
}

TEST_F(IniFileTest, BatchWritesOnce)
{
    putText(u"[S]\r\na=1\r\n"_qs);
    IniFile f(path());
    // From here to commitBatch the edits stay in memory and later calls on the same object build
    // on them.
    ASSERT_TRUE(f.beginBatch());
    EXPECT_TRUE(f.writeString(u"S"_qs, u"a"_qs, u"2"_qs));
    EXPECT_TRUE(f.writeString(u"S"_qs, u"b"_qs, u"3"_qs));
    EXPECT_TRUE(f.deleteKey(u"S"_qs, u"a"_qs));
    EXPECT_EQ(f.readString(u"S"_qs, u"b"_qs), u"3"_qs) << "the batch reads its own writes";
    EXPECT_EQ(bytes(), Utf16File(u"[S]\r\na=1\r\n"_qs)) << "nothing on disk before commit";
    EXPECT_TRUE(f.commitBatch());
    // The file holds the outcome of the three edits together: a was changed and then deleted, so
    // only b is left.
    EXPECT_EQ(bytes(), Utf16File(u"[S]\r\nb=3\r\n"_qs));
}

TEST_F(IniFileTest, SeesChangesMadeByOthers)
{
    putText(u"[S]\r\na=1\r\n"_qs);
    IniFile f(path());
    EXPECT_EQ(f.readString(u"S"_qs, u"a"_qs), u"1"_qs);
    // Neither size nor inode tells the two versions apart, so an IniFile that keeps what it read
    // must not rely on those alone.
    putText(u"[S]\r\na=2\r\n"_qs); // same size, rewritten in place
    EXPECT_EQ(f.readString(u"S"_qs, u"a"_qs), u"2"_qs);
    QFile::remove(path());
    // Once the file is gone the default is returned, not the last value seen.
    EXPECT_EQ(f.readString(u"S"_qs, u"a"_qs, u"gone"_qs), u"gone"_qs);
}

struct DecodeCase
{
    const char* name;
    QByteArray bytes;
    QString expectedValue;
};

TEST_F(IniFileTest, ReadsAndConvertsFilesWithoutMark)
{
    // The last case is no valid UTF-8, since 0xE9 opens a sequence of three bytes and only one
    // continuation byte follows. It is then read as Windows-1252, where 0x80 is the euro sign.
    const DecodeCase cases[] = {
        {"UTF-16LE without mark", Utf16File(u"[S]\r\nk=\u00e9\u4e2d\r\n"_qs, false), u"\u00e9\u4e2d"_qs},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF[S]\r\nk=\xC3\xA9\r\n"), u"\u00e9"_qs},
        {"valid UTF-8", QByteArray("[S]\r\nk=\xC3\xA9\r\n"), u"\u00e9"_qs},
        {"Windows-1252", QByteArray("[S]\r\nk=\xE9\x80\r\n"), u"\u00e9\u20ac"_qs},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.bytes);
        // Read before the conversion, so reading has to recognise the encoding by itself.
        EXPECT_EQ(IniFile(path()).readString(u"S"_qs, u"k"_qs), c.expectedValue);
        EXPECT_EQ(IniFile::convertToUtf16(path()), IniFile::Conversion::Converted);
        EXPECT_EQ(bytes(), Utf16File(u"[S]\r\nk="_qs + c.expectedValue + u"\r\n"_qs));
        // A second conversion finds nothing to do, so it can be run at each start.
        EXPECT_EQ(IniFile::convertToUtf16(path()), IniFile::Conversion::AlreadyUtf16);
    }
}

TEST_F(IniFileTest, BadFilesGiveDefaultsAndAreNotLost)
{
    // Not text: defaults, never converted; the first real change keeps it as ".bad".
    const QByteArray garbage("\x89PNG\r\n\x1a\n\0\0\0\rIHDR[S]\r\nk=v\r\n", 26);
    // The array is built with its length of 26 because it contains zero bytes, at which a plain C
    // string would end.
    put(garbage);
    IniFile f(path());
    EXPECT_EQ(f.state(), IniFile::State::NotText);
    // The bytes do contain a section S with k=v, but a file judged not to be text is not searched
    // at all.
    EXPECT_EQ(f.readString(u"S"_qs, u"k"_qs, u"DEF"_qs), u"DEF"_qs);
    EXPECT_EQ(IniFile::convertToUtf16(path()), IniFile::Conversion::NotConverted);
    // Nothing can be deleted from a file that is not text, so this succeeds without a write and
    // makes no copy.
    EXPECT_TRUE(f.deleteKey(u"S"_qs, u"k"_qs));
    EXPECT_EQ(bytes(), garbage);
    EXPECT_TRUE(f.writeString(u"S"_qs, u"k"_qs, u"new"_qs));
    EXPECT_EQ(bytes(), Utf16File(u"[S]\r\nk=new\r\n"_qs));
    QFile kept(path() + u".bad"_qs);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);

    // Too large: not read at all.
    QFile::remove(path());
    {
        // The inner block closes the file before IniFile looks at it.
        QFile big(path());
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // The mark makes the start look like proper UTF-16, so the size is what gets the file
        // refused. resize then extends it without writing the content out.
        big.write("\xFF\xFE", 2);
        ASSERT_TRUE(big.resize(IniFile::kMaxFileSize + 2));
    }
    EXPECT_EQ(IniFile(path()).state(), IniFile::State::TooLarge);
    EXPECT_EQ(IniFile(path()).readString(u"S"_qs, u"k"_qs, u"DEF"_qs), u"DEF"_qs);

    // Unreadable (a folder in its place): defaults, and writes refused.
    QFile::remove(path());
    // The folder needs the file's name, so the big file had to be removed first.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"test.ini"_qs));
    EXPECT_EQ(IniFile(path()).state(), IniFile::State::Unreadable);
    EXPECT_EQ(IniFile(path()).readString(u"S"_qs, u"k"_qs, u"DEF"_qs), u"DEF"_qs);
    // Unlike the file that was not text, this one is not moved aside to make room.
    EXPECT_FALSE(IniFile(path()).writeString(u"S"_qs, u"k"_qs, u"v"_qs));
}

TEST_F(IniFileTest, TruncatedUtf16KeepsWhatCanBeRead)
{
    QByteArray b = Utf16File(u"[S]\r\na=1\r\nb=2"_qs);
    // The odd byte is dropped on reading. The last line also lacks its line end, which has to be
    // added before "c=3" or the two would run together.
    b.append('\x41'); // half a unit
    put(b);
    IniFile f(path());
    EXPECT_EQ(f.readString(u"S"_qs, u"b"_qs), u"2"_qs);
    EXPECT_TRUE(f.writeString(u"S"_qs, u"c"_qs, u"3"_qs));
    EXPECT_EQ(bytes(), Utf16File(u"[S]\r\na=1\r\nb=2\r\nc=3\r\n"_qs));
}

TEST_F(IniFileTest, CreateWithSection)
{
    EXPECT_TRUE(IniFile::createWithSection(path(), u"Settings"_qs));
    EXPECT_EQ(bytes(), Utf16File(u"[Settings]"_qs));
    // Ten characters of two bytes and the mark of two make 22; there is no line end. WriteRules
    // starts from this same text in "first key of a fresh file".
    EXPECT_EQ(bytes().size(), 22);
}

} // namespace
