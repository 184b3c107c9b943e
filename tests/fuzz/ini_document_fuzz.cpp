// Fuzz target: the ini engine's parser on any text. What it reads must read the same after a
// write of the document, and an edit must be read back.
#include "FuzzInput.h"
#include "platform/IniDocument.h"

#include <cstdlib>

namespace {

void CheckSameEntries(const IniDocument& a, const IniDocument& b)
{
    if (a.sections() != b.sections())
        std::abort();
    for (const QString& section : a.sections()) {
        if (a.keys(section) != b.keys(section))
            std::abort();
        for (const QString& key : a.keys(section))
            if (a.value(section, key) != b.value(section, key))
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    IniDocument document = IniDocument::parse(text);
    const IniDocument reread = IniDocument::parse(document.serialize());
    CheckSameEntries(document, reread);

    // An edit with names IniFile accepts: no line break, no "=" in the key, no "]" in the section.
    const QStringList sections = document.sections();
    QString section = sections.isEmpty() ? QStringLiteral("Settings") : sections.last().trimmed();
    section.remove(QLatin1Char(']')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    if (section.isEmpty() || section.at(0) == u';' || section.at(0) == u'[')
        return 0;
    const QString key = QStringLiteral("fuzzKey");
    const QString value = QStringLiteral("value of the fuzzer");
    document.setValue(section, key, value);
    if (document.value(section, key) != value)
        std::abort();
    const IniDocument edited = IniDocument::parse(document.serialize());
    CheckSameEntries(document, edited);
    document.removeKey(section, key);
    if (document.value(section, key))
        std::abort();
    document.removeSection(section);
    if (document.sections().contains(section, Qt::CaseInsensitive))
        std::abort();
    return 0;
}
