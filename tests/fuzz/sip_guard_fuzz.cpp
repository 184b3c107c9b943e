// Fuzz target: the SIP message guard. The input is a datagram, and a TCP stream fed in chunks
// whose sizes the first byte picks; the stream's verdict must not depend on the chunking.
#include "sip/SipGuard.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace sip::guard;

namespace {

// The first verdict other than Pass, in chunks from a small generator seeded by `seed`.
Verdict StreamVerdict(std::string_view bytes, uint32_t seed)
{
    StreamChecker checker;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t chunk = bytes.size();
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            chunk = 1 + (seed >> 16) % (seed & 0x100 ? 7 : 300);
        }
        const Result r = checker.feed(bytes.substr(at, chunk));
        if (r.verdict != Verdict::Pass)
            return r.verdict;
        at += chunk;
    }
    return Verdict::Pass;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t seed = data[0] | 0x10000u;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (looksLikeSip(bytes)) {
        const Result datagram = checkDatagram(bytes);
        if (datagram.verdict != Verdict::Pass && datagram.reason[0] == '\0')
            std::abort();
        (void)unsupportedResponse(bytes);
    }
    if (StreamVerdict(bytes, 0) != StreamVerdict(bytes, seed))
        std::abort();
    if (StreamVerdict(bytes, 0) != StreamVerdict(bytes, seed ^ 0x5a5a))
        std::abort();
    return 0;
}
