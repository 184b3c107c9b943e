// The settings file as the program leaves it: created, converted from an old 8-bit file,
// recreated when empty, and filled with every key after a clean exit.
#include "e2e/fixture/Fixture.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace e2e;

namespace {

QByteArray utf16le(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

const QByteArray kBom("\xFF\xFE", 2);

void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace

// "/exit" with no running instance ends right after the settings are loaded, so the file is
// exactly what the first load leaves behind.
TEST(SettingsFile, FirstLoadCreatesOrConvertsTheFile)
{
    struct Case {
        const char* name;
        bool create;       // write `before` first
        QByteArray before;
        QByteArray after;
    };
    const QByteArray oldText("[Settings]\r\nsingleMode=1\r\nringingSound=caf\xE9.wav\r\n");
    const Case cases[] = {
        {"no file", false, {}, kBom + utf16le(QStringLiteral("[Settings]"))},
        {"empty file", true, QByteArray(), kBom + utf16le(QStringLiteral("[Settings]"))},
        {"8-bit file", true, oldText,
         kBom + utf16le(QStringLiteral("[Settings]\r\nsingleMode=1\r\nringingSound=caf\u00e9.wav\r\n"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        if (c.create)
            writeRaw(box.iniPath(), c.before);
        const RunResult result = run(box, {QStringLiteral("/exit")});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(readBytes(box.iniPath()), c.after);
    }
    EXPECT_EQ((kBom + utf16le(QStringLiteral("[Settings]"))).size(), 22);
}
