// Fuzz target: a language pack file of any bytes loaded, then each of its lines translated.
#include "FuzzInput.h"
#include "settings/LanguagePack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::WriteFile(QStringLiteral("langpack_fuzz.txt"), data, size);
    ReadLangPackFile(path);
    (void)langPackInfo();
    (void)langPackCount();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : bytes.split('\n')) {
        QByteArray text = line.trimmed();
        if (text.startsWith('"'))
            text = text.mid(1, text.size() - 2);
        (void)Translate(QString::fromUtf8(text));
        (void)Translate(QString::fromLatin1(text));
    }
    FreeLangPack();
    return 0;
}
