// The contacts file: its bytes, values that XML cannot hold as they are, a save that fails,
// and the two helpers that complete a contact and read the old settings section.
#include "contacts/ContactsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// Checks how contacts are stored, mostly against real files in temporary directories. Serialize is
// compared byte for byte, Write and Read are run as a round trip, and damaged, missing or
// unwritable files show which result each failure gives. FileBytes and WellFormed look at the
// output without the program's own reader, so an error shared by Write and Read cannot hide.
// CompleteContact and ParseLegacyContact work on a single entry and need no file.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A strict XML 1.0 reader accepts the bytes.
bool WellFormed(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    // atEnd() also turns true after an error, so the loop stops at the first bad byte and
    // hasError() tells the two endings apart.
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

} // namespace

TEST(ContactsFile, TwoContactsWithEveryAttributeInOrder)
{
    ContactEntry desk;
    desk.name = QStringLiteral("Desk");
    desk.number = QStringLiteral("100");
    desk.presence = true;
    ContactEntry dir;
    dir.name = QStringLiteral("Ann");
    dir.number = QStringLiteral("200");
    dir.email = QStringLiteral("ann@example.org");
    dir.starred = true;
    dir.directory = true;
    const QByteArray bytes = ContactsFile::Serialize({&desk, &dir});
    // Attributes are written even when empty, and flags as 0 or 1. The declaration ends in CR LF
    // but the other lines in LF, and the comparison holds both.
    EXPECT_EQ(bytes,
              QByteArray("<?xml version=\"1.0\"?>\r\n<contacts>\n"
                         "\t<contact name=\"Desk\" number=\"100\" firstname=\"\" lastname=\"\" phone=\"\" mobile=\"\" "
                         "email=\"\" address=\"\" city=\"\" state=\"\" zip=\"\" comment=\"\" id=\"\" info=\"\" "
                         "presence=\"1\" starred=\"0\" directory=\"0\" />\n"
                         "\t<contact name=\"Ann\" number=\"200\" firstname=\"\" lastname=\"\" phone=\"\" mobile=\"\" "
                         "email=\"ann@example.org\" address=\"\" city=\"\" state=\"\" zip=\"\" comment=\"\" id=\"\" "
                         "info=\"\" presence=\"0\" starred=\"1\" directory=\"1\" />\n</contacts>\n"));
}

TEST(ContactsFile, ValuesReadBackAndTheFileStaysWellFormed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Contacts.xml"));
    // Each part is a trap: an XML reader turns a bare tab or line break in an attribute into a
    // blank, quotes and angle brackets would end the value or open a tag, and the last character
    // takes two UTF-16 units.
    const QString tricky = QStringLiteral("a\u0001b\rc\nd\te\"f'g<&>h \U0001F600");
    ContactEntry contact;
    contact.name = tricky;
    contact.number = QStringLiteral("<&>\"");
    // CR LF must come back as two characters, although XML readers fold a bare pair into a single
    // LF.
    contact.info = QStringLiteral("line one\r\nline two");
    ASSERT_TRUE(ContactsFile::Write(path, {&contact}));
    const QByteArray bytes = FileBytes(path);
    EXPECT_TRUE(WellFormed(bytes)) << bytes.constData();
    // The file is UTF-8 without a byte order mark.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));

    std::vector<ContactEntry> read;
    ASSERT_EQ(ContactsFile::Read(path, read), ContactsFile::ReadResult::Read);
    ASSERT_EQ(read.size(), 1u);
    // U+0001 cannot stand in XML 1.0: it alone is replaced.
    EXPECT_EQ(read[0].name, QStringLiteral("a\uFFFDb\rc\nd\te\"f'g<&>h \U0001F600"));
    EXPECT_EQ(read[0].number, contact.number);
    EXPECT_EQ(read[0].info, contact.info);
}

TEST(ContactsFile, ReadResults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Contacts.xml"));
    std::vector<ContactEntry> read;
    // A file that is not there is reported apart from a damaged one, so a caller can tell a first
    // start from lost data.
    EXPECT_EQ(ContactsFile::Read(path, read), ContactsFile::ReadResult::Missing);
    const struct {
        const char* name;
        QByteArray bytes;
        // A root without contacts is a valid empty list, but a file with no bytes has no root and
        // counts as damaged.
        ContactsFile::ReadResult result;
    } cases[] = {
        {"empty root", "<?xml version=\"1.0\"?>\r\n<contacts/>", ContactsFile::ReadResult::Read},
        {"cut short", "<?xml version=\"1.0\"?>\r\n<contacts><contact name=\"A", ContactsFile::ReadResult::Damaged},
        {"other root", "<people/>", ContactsFile::ReadResult::Damaged},
        {"empty file", "", ContactsFile::ReadResult::Damaged},
        {"not UTF-8", "<contacts><contact name=\"\xff\"/></contacts>", ContactsFile::ReadResult::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        // Closing flushes the bytes, which Read would otherwise not see.
        f.close();
        EXPECT_EQ(ContactsFile::Read(path, read), c.result);
    }
}

TEST(ContactsFile, MissingAttributesReadEmptyAndFlagsOnlyForOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Contacts.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<contacts><contact number=\"5\" presence=\"true\" starred=\"1\"/><contact firstname=\"Ann\"/></contacts>");
    f.close();
    std::vector<ContactEntry> read;
    ASSERT_EQ(ContactsFile::Read(path, read), ContactsFile::ReadResult::Read);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].number, QStringLiteral("5"));
    EXPECT_TRUE(read[0].name.isEmpty());
    // The file says presence="true", and only "1" sets a flag.
    EXPECT_FALSE(read[0].presence);
    EXPECT_TRUE(read[0].starred);
    // An entry without a number is still returned, not skipped.
    EXPECT_TRUE(read[1].number.isEmpty());
}

TEST(ContactsFile, AFailedSaveKeepsTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Contacts.xml"));
    ContactEntry first;
    first.number = QStringLiteral("1");
    ASSERT_TRUE(ContactsFile::Write(path, {&first}));
    // The first save fits the limit set below, so these bytes are a complete file to compare with
    // later.
    const QByteArray before = FileBytes(path);

    // The disk fills up half way: writes beyond 600 bytes fail (EFBIG), for root too.
    std::vector<ContactEntry> many(20, first);
    // Write takes pointers and the entries stay in many, which must not grow or shrink after this.
    // Each entry takes over 150 bytes even when nearly empty, so twenty of them go far beyond 600.
    std::vector<const ContactEntry*> all;
    for (const ContactEntry& c : many)
        all.push_back(&c);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when the limit is hit. Once it is ignored, the write
    // fails with an error that Write can report.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; with the hard one untouched, it can be raised again without
    // special rights.
    small.rlim_cur = 600;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool written = ContactsFile::Write(path, all, &error);
    // The limit is lifted before any check runs, since it holds for the whole process and would
    // also cut other files the test program writes. The signal handler comes back after it, when
    // no write can trigger it any more.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file is left";

    // With no parent directory there is nowhere to write, and Write fails instead of creating it.
    EXPECT_FALSE(ContactsFile::Write(dir.filePath(QStringLiteral("none/Contacts.xml")), {&first}, &error));
}

TEST(ContactsFile, SetAsideKeepsTheBytesUnderANewName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Contacts.xml"));
    // Both rounds use the same path and usually fall into one second, so a name made from the time
    // alone would collide.
    for (int i = 0; i < 2; ++i) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("damaged");
        f.close();
        const QString aside = ContactsFile::SetAside(path);
        ASSERT_FALSE(aside.isEmpty());
        EXPECT_TRUE(aside.startsWith(path + QStringLiteral(".bad-")));
        // The damaged file is moved, not copied, so the path is free for a fresh save.
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(FileBytes(aside), QByteArray("damaged"));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "a second one in the same second gets its own name";
}

// The number comes from phone, or from mobile when phone is empty; with neither, the result is
// false and both fields stay empty. The name joins first and last name, but equal ones appear
// once: Bo and Bo give Bo. Without any name the number serves as name, so 789 is called 789.
TEST(CompleteContact, FillsNumberAndName)
{
    const struct {
        const char* first;
        const char* last;
        const char* phone;
        const char* mobile;
        bool result;
        const char* name;
        const char* number;
    } cases[] = {
        {"Ann", "Lee", "123", "", true, "Ann Lee", "123"},
        {"Bo", "Bo", "", "456", true, "Bo", "456"},
        {"", "", "789", "", true, "789", "789"},
        {"", "Lee", "1", "", true, "Lee", "1"},
        {"Ann", "", "", "", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContactEntry contact;
        contact.firstname = QLatin1String(c.first);
        contact.lastname = QLatin1String(c.last);
        contact.phone = QLatin1String(c.phone);
        contact.mobile = QLatin1String(c.mobile);
        EXPECT_EQ(CompleteContact(contact), c.result);
        EXPECT_EQ(contact.name, QLatin1String(c.name));
        EXPECT_EQ(contact.number, QLatin1String(c.number));
    }
}

// The fields are number, name, presence and directory, split at semicolons. In 300;Cy;0;1;x
// presence is off, directory is on and the fifth field is ignored. Missing flags read as off, and
// a missing name takes the number.
TEST(ParseLegacyContact, Values)
{
    const struct {
        const char* value;
        const char* number;
        const char* name;
        bool presence;
        bool directory;
    } cases[] = {
        {"100;Desk;1;1", "100", "Desk", true, true},
        {"100", "100", "100", false, false},
        {"200;Bob", "200", "Bob", false, false},
        {"300;Cy;0;1;x", "300", "Cy", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ContactEntry contact;
        ParseLegacyContact(QLatin1String(c.value), contact);
        EXPECT_EQ(contact.number, QLatin1String(c.number));
        EXPECT_EQ(contact.name, QLatin1String(c.name));
        EXPECT_EQ(contact.presence, c.presence);
        EXPECT_EQ(contact.directory, c.directory);
    }
}
