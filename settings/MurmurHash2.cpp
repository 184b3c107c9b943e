// MurmurHash2 (32-bit, multiplier 0x5bd1e995, shift 24), blocks read little-endian.
#include "settings/MurmurHash2.h"

namespace {

// Hashes a key in four-byte blocks, then its last one to three bytes, then a final mix. Both
// public functions run the same template and differ only in how they fetch a byte, so a pack's
// bytes and a program text with equal low bytes get equal hashes.
constexpr uint32_t kM = 0x5bd1e995;
constexpr int kR = 24;

// One body for both inputs: `byteAt(i)` gives the i-th byte of the key.
template <typename ByteAt>
uint32_t murmur(size_t len, uint32_t seed, ByteAt byteAt)
{
    uint32_t h = seed ^ uint32_t(len);
    size_t i = 0;
    // Written as i + 4 <= len because len - 4 would wrap around for keys shorter than four bytes.
    for (; i + 4 <= len; i += 4) {
        // Each byte is widened before its shift; as a plain int, a byte from 0x80 up would
        // overflow when shifted by 24.
        uint32_t k = uint32_t(byteAt(i)) | uint32_t(byteAt(i + 1)) << 8
            | uint32_t(byteAt(i + 2)) << 16 | uint32_t(byteAt(i + 3)) << 24;
        k *= kM;
        k ^= k >> kR;
        k *= kM;
        h *= kM;
        h ^= k;
    }
    // A remainder of 0 matches no case, so the extra multiplication is skipped too.
    switch (len - i) {
    case 3:
        h ^= uint32_t(byteAt(i + 2)) << 16;
        [[fallthrough]];
    case 2:
        h ^= uint32_t(byteAt(i + 1)) << 8;
        [[fallthrough]];
    case 1:
        h ^= uint32_t(byteAt(i));
        h *= kM;
    }
    h ^= h >> 13;
    h *= kM;
    h ^= h >> 15;
    return h;
}

} // namespace

uint32_t MurmurHash2(const void* data, size_t len, uint32_t seed)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return murmur(len, seed, [bytes](size_t i) { return uint8_t(bytes[i]); });
}

uint32_t MurmurHash2Low8(const char16_t* units, size_t len, uint32_t seed)
{
    // The high byte is dropped, so U+0141 hashes like "A" (0x41).
    return murmur(len, seed, [units](size_t i) { return uint8_t(units[i] & 0xFF); });
}
