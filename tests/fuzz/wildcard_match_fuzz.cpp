// Fuzz target: the caller-number wildcard matcher (pattern, subject and wildcard set, cut at NULs).
#include "FuzzInput.h"
#include "settings/WildcardMatch.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList texts = fuzz::Texts(data, size, 3);
    (void)WildcardMatch(texts[0], texts[1], texts[2]);
    (void)WildcardMatch(texts[0], texts[1]);
    // A pattern without wildcards matches itself.
    if (!texts[1].contains(u'*') && !texts[1].contains(u'?') && !texts[1].contains(u'^')
        && !WildcardMatch(texts[1], texts[1], texts[2]))
        std::abort();
    return 0;
}
