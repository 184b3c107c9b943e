// Fuzz target: an ini file of any bytes read through IniFile (encoding detection, decoding and
// parsing), then one key written and read back.
#include "FuzzInput.h"
#include "platform/IniFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::WriteFile(QStringLiteral("fuzz.ini"), data, size);
    QFile::remove(path + QStringLiteral(".bad"));
    {
        IniFile file(path);
        (void)file.state();
        for (const QString& section : file.sections()) {
            (void)file.sectionExists(section);
            for (const QString& key : file.keys(section))
                (void)file.readString(section, key);
        }
        if (!file.writeString(QStringLiteral("Fuzz"), QStringLiteral("key"), QStringLiteral("value")))
            return 0;
        if (file.readString(QStringLiteral("Fuzz"), QStringLiteral("key")) != QStringLiteral("value"))
            std::abort();
    }
    // A fresh handle reads the written file from disk.
    if (IniFile(path).readString(QStringLiteral("Fuzz"), QStringLiteral("key")) != QStringLiteral("value"))
        std::abort();
    (void)IniFile::convertToUtf16(path);
    return 0;
}
