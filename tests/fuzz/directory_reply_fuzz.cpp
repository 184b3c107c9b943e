// Fuzz target: the users directory's reply (CSV, JSON and the XML forms). The input is the
// response headers, a NUL and the body; the reload interval always stays within its clamp.
#include "FuzzInput.h"
#include "contacts/DirectoryReply.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = bytes.indexOf('\0');
    const QString headers = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
    const QByteArray body = nul < 0 ? QByteArray() : bytes.mid(nul + 1);
    const DirectoryReply reply = ParseDirectoryReply(200, headers, body);
    if (!reply.ok && !reply.entries.empty())
        std::abort();
    for (const auto& entry : reply.entries)
        if (!entry || !entry->directory)
            std::abort();
    const int seconds = DirectoryReloadSeconds(reply, 200, body, headers);
    if (seconds < 60 || seconds > 86400)
        std::abort();
    return 0;
}
