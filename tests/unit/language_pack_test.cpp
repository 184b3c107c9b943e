// Language packs: the hash, finding and reading pack files, and what Translate gives.
#include "settings/LanguagePack.h"
#include "settings/MurmurHash2.h"
#include "settings/PrintfConversions.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// ASSERT macros return only from this helper, so a failed open or a short write marks the test
// failed while the caller still runs its next line.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // Opening for writing empties an existing file, and the destructor closes and flushes it on
    // return, so a loader called next reads exactly these bytes.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class LanguagePack : public ::testing::Test {
protected:
    // The loaded pack is process-wide state that Translate reads without a handle, so it must be
    // dropped here or its texts would leak into the next test. TearDown also runs after a failed
    // ASSERT.
    void TearDown() override { FreeLangPack(); }

    // Writes `bytes` as a pack and reads it; returns the loader's code.
    int readPack(const QByteArray& bytes)
    {
        // One fixed name serves repeated calls: each pack overwrites the last, so a table of cases
        // needs only one file.
        const QString path = m_dir.filePath(QStringLiteral("langpack_test.txt"));
        writeFile(path, bytes);
        return ReadLangPackFile(path);
    }

    QTemporaryDir m_dir;
};

TEST(LangPackHash, MatchesMurmurHash2)
{
    struct Case {
        QByteArray bytes;
        uint32_t seed;
        uint32_t expected;
    };
    // Texts of 0 to 4 bytes take the hash through each leftover length of its four-byte blocks and
    // then one whole block. The negative expected values wrap modulo 2^32 when cast, so -973932308
    // becomes 3321034988.
    const Case cases[] = {
        {"", 0, 0x00000000},
        {"a", 0, 0x92685f5e},
        {"ab", 0, 0x1aa14063},
        {"abc", 0, 0x13577c9b},
        {"abcd", 0, 0x26873021},
        {"Call", 0, 0x9f64bd78},
        {"Hang up", 0, 0x03760277},
        {"Unable to connect to remote server.", 0, 0x88236aae},
        {"Caf\xe9", 0, 0x35fe7206},
        {"Caf\xc3\xa9", 0, 0xf6e4c87b},
        // Published vectors of the same function with another seed.
        {"21", 0x9747b28c, uint32_t(-973932308)},
        {"foobar", 0x9747b28c, uint32_t(-790332482)},
        {"a-little-bit-long-string", 0x9747b28c, uint32_t(-985981536)},
        {"lkjh234lh9fiuh90y23oiuhsafujhadof229phr9h19h89h8", 0x9747b28c, uint32_t(-58897971)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MurmurHash2(c.bytes.constData(), size_t(c.bytes.size()), c.seed), c.expected) << c.bytes.constData();

    // A program text hashes one byte per UTF-16 unit, its low 8 bits.
    EXPECT_EQ(LangPackHash(QStringLiteral("Hang up")), 0x03760277u);
    // U+00E9 is one UTF-16 unit with low byte 0xE9, so the result equals the table's 8-bit row,
    // not its UTF-8 row.
    EXPECT_EQ(LangPackHash(QString::fromUtf8("Caf\xc3\xa9")), 0x35fe7206u);
    EXPECT_EQ(LangPackHash(QString()), 0u);
}

TEST(PrintfConversions, ListsWhatEachConversionReads)
{
    // Flags, fixed widths and precisions are left out because they read no argument: "%05.2f"
    // gives "f,". A star does read one and stays, as in "*d,". In "50% off" the blank counts as a
    // flag and "o" as the conversion, while an incomplete or unknown conversion gives "?,".
    const std::pair<const char*, const char*> cases[] = {
        {"plain text", ""},
        {"%s called %d times, 100%%", "s,d,"},
        {"%-10s|%05.2f|%+d|% i", "s,f,d,i,"},
        {"%*d %.*s", "*d,.*s,"},
        {"%ld %lld %hhu %zu %I64d %ls %S %c %p %x", "ld,lld,hhu,zu,I64d,ls,S,c,p,x,"},
        {"%2$s %1$s", "2$s,1$s,"},
        {"50% off", "o,"},
        {"100%", "?,"},
        {"%1 and %2", "?,?,"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(PrintfConversions(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
}

TEST_F(LanguagePack, PackBesideTheProgramTranslates)
{
    // Stays empty, so the translations below can come only from the first folder.
    QTemporaryDir dataDir;
    // The macro must expand to a string literal, since it is joined with the path at compile time.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VESKARA_TEST_DATA_DIR "/langpacks/langpack_german.txt"),
                            m_dir.filePath(QStringLiteral("langpack_german.txt"))));
    LoadLangPack(m_dir.path(), dataDir.path());
    EXPECT_EQ(langPackCount(), 4);
    EXPECT_EQ(langPackInfo().language, "Deutsch");
    EXPECT_EQ(Translate(QStringLiteral("Hang up")), QStringLiteral("Auflegen"));
    EXPECT_EQ(Translate(QStringLiteral("Calling %s")), QStringLiteral("Rufe %s an"));
    // The expected literal is split after \xbc because a hex escape takes in every hex digit that
    // follows, and the "f" of "fen" would become part of it.
    EXPECT_EQ(Translate(QStringLiteral("Softphone is not initialized. Check your settings.")),
              QString::fromUtf8("Softphone ist nicht bereit.\nPr\xc3\xbc" "fen Sie die Einstellungen."));
    EXPECT_FALSE(languageRtl);

    // A text the pack does not hold comes back as the very same string.
    const QString english = QStringLiteral("Not in the pack");
    // Compares the shared buffer, not the characters, so an equal copy would fail here.
    EXPECT_TRUE(Translate(english).isSharedWith(english));
    EXPECT_TRUE(Translate(QString()).isNull());

    // TearDown frees once more after this, so FreeLangPack has to accept being called with no pack
    // loaded.
    FreeLangPack();
    EXPECT_EQ(Translate(QStringLiteral("Hang up")), QStringLiteral("Hang up"));
}

TEST_F(LanguagePack, ProgramFolderOfTheSettings)
{
    writeFile(m_dir.filePath(QStringLiteral("langpack_x.txt")), "Language Pack\n[Call]\nX\n");
    // LoadLangPack without arguments takes its folder from this global setting, which must
    // therefore be set before the call.
    appSettings.programDir = m_dir.path();
    LoadLangPack();
    EXPECT_EQ(Translate(QStringLiteral("Call")), QStringLiteral("X"));
}

TEST_F(LanguagePack, FolderOrderAndNames)
{
    QTemporaryDir dataDir;
    const QByteArray header = "Language Pack\n[Call]\n";
    // Removes the folder with its contents and creates it again under the same path, so the
    // QTemporaryDir objects keep pointing at an existing folder.
    auto clearDir = [](const QString& path) { QDir(path).removeRecursively(); QDir().mkpath(path); };

    // By sorted name, the first match wins; other names are not packs.
    writeFile(m_dir.filePath(QStringLiteral("langpack_b.txt")), header + "B\n");
    // Written after "b", so taking packs in order of creation would give "B" instead of "A".
    writeFile(m_dir.filePath(QStringLiteral("langpack_a.txt")), header + "A\n");
    // Sorts before langpack_a.txt and would win if the name filter let the extra suffix through.
    writeFile(m_dir.filePath(QStringLiteral("langpack_0.txt.bak")), header + "bak\n");
    // Also sorts before langpack_a.txt, so the expected "A" shows that the program folder is
    // searched first and names are compared only within one folder.
    writeFile(dataDir.filePath(QStringLiteral("langpack_0.txt")), header + "data\n");
    LoadLangPack(m_dir.path(), dataDir.path());
    EXPECT_EQ(Translate(QStringLiteral("Call")), QStringLiteral("A"));

    // Without a pack beside the program, the data folder's is used.
    clearDir(m_dir.path());
    LoadLangPack(m_dir.path(), dataDir.path());
    EXPECT_EQ(Translate(QStringLiteral("Call")), QStringLiteral("data"));

    // Neither: English, and a previous pack is gone.
    clearDir(dataDir.path());
    LoadLangPack(m_dir.path(), dataDir.path());
    EXPECT_EQ(langPackCount(), 0);
    EXPECT_EQ(Translate(QStringLiteral("Call")), QStringLiteral("Call"));
}

TEST_F(LanguagePack, LoaderCodesAndRightToLeft)
{
    struct Case {
        const char* name;
        QByteArray pack;
        int code;
        bool rtl;
        const char* callText; // what Translate("Call") gives
    };
    // The row with "broken" expects true for rtl although loading fails: the RTL line above it has
    // already taken effect by then. A file that ends inside its header still counts as loaded,
    // only without entries.
    const Case cases[] = {
        {"loaded", "Language Pack\nRTL: 1\n[Call]\nLlamar\n", LangPackLoaded, true, "Llamar"},
        {"blanks around the first line", " \tLanguage Pack \t\n[Call]\nLlamar\n", LangPackLoaded, false, "Llamar"},
        {"rtl only when exactly 1", "Language Pack\nRTL: yes\n[Call]\nLlamar\n", LangPackLoaded, false, "Llamar"},
        {"wrong first line", "Language pack\n[Call]\nLlamar\n", LangPackBadFirstLine, false, "Call"},
        {"empty file", "", LangPackBadFirstLine, false, "Call"},
        {"header line without colon", "Language Pack\nRTL: 1\nbroken\n[Call]\nLlamar\n", LangPackBadHeaderLine, true, "Call"},
        {"file ends in the header", "Language Pack\nLanguage: none\n", LangPackLoaded, false, "Call"},
    };
    for (const Case& c : cases) {
        // Reset by hand so that a true left by an earlier row cannot pass for this row's result.
        languageRtl = false;
        EXPECT_EQ(readPack(c.pack), c.code) << c.name;
        EXPECT_EQ(languageRtl, c.rtl) << c.name;
        // The "wrong first line" row follows one that translated "Call" as "Llamar", so getting
        // "Call" back shows that a failed read also discards the previous pack's entries.
        EXPECT_EQ(Translate(QStringLiteral("Call")), QString::fromUtf8(c.callText)) << c.name;
    }
    EXPECT_EQ(ReadLangPackFile(m_dir.filePath(QStringLiteral("missing.txt"))), LangPackCannotOpen);
}

TEST_F(LanguagePack, EntriesAndTheirTranslations)
{
    const QByteArray pack =
        "Language Pack\r\n"
        "Language: Test\r\n"
        "; entries follow\r\n"
        "[Call]\r\n"
        "First\r\n"
        "[Call]\r\n"
        "Second\r\n"
        "[Dropped]\r\n"
        "[Hold]\r\n"
        "Halten\r\n"
        "[Two lines]\r\n"
        "one\r\n"
        "   \r\n"
        "; a comment between them\r\n"
        "two\r\n"
        "[Escaped]\r\n"
        "a\\nb\\tc\\\\d\\q\\\r\n"
        "[Blanks]\r\n"
        "  kept  \r\n"
        "[Tab before semicolon]\r\n"
        "\t; is text\r\n"
        "[Line\\nbreak in key]\r\n"
        "ok\r\n"
        "[Calling %s]\r\n"
        "Appel de %s\r\n"
        "[Dropped %s]\r\n"
        "Sans conversion\r\n"
        "[Added]\r\n"
        "avec %s\r\n"
        "[%d of %s]\r\n"
        "%s sur %d\r\n"
        "[Done 100%%]\r\n"
        "Fini 100 %%\r\n"
        "[Last without translation]\r\n";
    ASSERT_EQ(readPack(pack), LangPackLoaded);
    // The first of two equal keys wins. Blank lines and those starting with a semicolon are
    // skipped, and the remaining lines are joined by a line break. In "Escaped" an unknown escape
    // loses its backslash, so \q gives "q", and a lone backslash at the end of the line
    // disappears.
    const std::pair<const char*, const char*> cases[] = {
        {"Call", "First"},
        {"Dropped", "Dropped"},
        {"Hold", "Halten"},
        {"Two lines", "one\ntwo"},
        {"Escaped", "a\nb\tc\\dq"},
        {"Blanks", "  kept  "},
        {"Tab before semicolon", "\t; is text"},
        {"Line\nbreak in key", "ok"},
        {"Calling %s", "Appel de %s"},
        // A translation that reads other arguments than its English text is not used.
        {"Dropped %s", "Dropped %s"},
        {"Added", "Added"},
        {"%d of %s", "%d of %s"},
        {"Done 100%%", "Fini 100 %%"},
        {"Last without translation", "Last without translation"},
    };
    for (const auto& [english, expected] : cases)
        EXPECT_EQ(Translate(QString::fromUtf8(english)), QString::fromUtf8(expected)) << english;
    // Fifteen headings less [Dropped] and [Last without translation] leave 13, so the second
    // [Call] and the three entries with mismatched conversions are counted even though Translate
    // does not return them.
    EXPECT_EQ(langPackCount(), 13); // the dropped entries are not in the table
}

TEST_F(LanguagePack, CodePages)
{
    struct Case {
        const char* name;
        QByteArray pack;
        QString expected;
    };
    // The locale is accepted with a leading zero, with 0x or with neither. The double-byte row
    // needs decoding to come before escapes: handled bytewise, 0x5C and the "n" after it would
    // turn into a line break.
    const Case cases[] = {
        {"utf-8 mark wins over the locale", "\xEF\xBB\xBFLanguage Pack\nLocale: 0419\n[Call]\n\xD0\x97\xD0\xB2\n",
         QString::fromUtf8("\xD0\x97\xD0\xB2")},
        {"locale's code page", "Language Pack\nLocale: 0419\n[Call]\n\xC7\xE2\n", QString::fromUtf8("\xD0\x97\xD0\xB2")},
        {"western locale", "Language Pack\nLocale: 0x0407\n[Call]\nW\xE4hlen\n", QString::fromUtf8("W\xC3\xA4hlen")},
        {"unknown locale: the system's", "Language Pack\nLocale: 7777\n[Call]\n\xC3\xA4\n", QString::fromUtf8("\xC3\xA4")},
        // Not UTF-8 under a UTF-8 locale: the system code page's 8-bit reading, Windows-1252.
        {"8-bit, no mark, no locale", "Language Pack\n[Call]\nW\xE4hlen\n", QString::fromUtf8("W\xC3\xA4hlen")},
        {"8-bit, unknown locale", "Language Pack\nLocale: 7777\n[Call]\n\x80 5\n", QString::fromUtf8("\xE2\x82\xAC 5")},
        // 0x83 0x5C is one Shift-JIS character whose second byte is no backslash.
        {"double-byte", "Language Pack\nLocale: 411\n[Call]\n\x83\x5Cn\n", QString::fromUtf8("\xE3\x82\xBDn")},
    };
    // The system's code page is the locale's charset: make it UTF-8 whatever the test runs under.
    const std::string locale = std::setlocale(LC_CTYPE, nullptr);
    // Returns null if this locale is not installed, and the test then stops, because the rows
    // without a usable locale depend on it.
    ASSERT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8"));
    for (const Case& c : cases) {
        ASSERT_EQ(readPack(c.pack), LangPackLoaded) << c.name;
        EXPECT_EQ(Translate(QStringLiteral("Call")), c.expected) << c.name;
    }
    // The locale is process-wide, so it is put back for later tests. Its name was copied into a
    // std::string because another setlocale call may overwrite the returned buffer.
    std::setlocale(LC_CTYPE, locale.c_str());
}

} // namespace
