// Fuzz target: a CSV file of any bytes read row by row (encoding detection, line reading and
// quoted fields over several lines).
#include "FuzzInput.h"
#include "contacts/CCSVFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::WriteFile(QStringLiteral("fuzz.csv"), data, size);
    CCSVFile file;
    if (!file.Open(path, CStdioFileEx::modeRead))
        std::abort();
    QStringList fields;
    // Each row takes at least one byte of the file.
    for (size_t rows = 0; file.ReadRow(fields); ++rows) {
        if (rows > size)
            std::abort();
        (void)CCSVFile::FormatRow(fields);
    }
    file.Close();
    return 0;
}
