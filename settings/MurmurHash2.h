// MurmurHash2 (32-bit), the hash that keys language-pack entries.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

/// MurmurHash2 of `len` bytes with the given seed (the start value is seed ^ len).
uint32_t MurmurHash2(const void* data, size_t len, uint32_t seed = 0);

/// MurmurHash2 over the low 8 bits of each UTF-16 unit of `units`, as if each unit were one byte.
uint32_t MurmurHash2Low8(const char16_t* units, size_t len, uint32_t seed = 0);

/// The language-pack hash of 8-bit text as it stands in a pack file (seed 0).
inline uint32_t LangPackHash(const char* bytes, size_t len)
{
    return MurmurHash2(bytes, len, 0);
}

/// The language-pack hash of a program text: one byte per UTF-16 unit, seed 0. A null text
/// hashes to 0.
inline uint32_t LangPackHash(const QString& text)
{
    if (text.isNull())
        return 0;
    return MurmurHash2Low8(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()), 0);
}
