// Locale to code page: by primary language, with the locales whose script decides it listed
// in full.
#include "settings/LocaleCodePage.h"

#include <utility>

namespace {

// Whole locale identifiers whose code page differs within their primary language.
constexpr std::pair<uint16_t, int> kByLocale[] = {
    {0x0404, 950}, {0x0804, 936}, {0x0C04, 950}, {0x1004, 936}, {0x1404, 950}, // Chinese
    {0x081A, 1250}, {0x0C1A, 1251}, {0x101A, 1250}, {0x141A, 1250}, {0x181A, 1250},
    {0x1C1A, 1251}, {0x201A, 1251}, {0x241A, 1250}, {0x281A, 1251}, {0x2C1A, 1250},
    {0x301A, 1251},                                                             // Serbian, Bosnian
    {0x082C, 1251},                                                             // Azerbaijani (Cyrillic)
    {0x0843, 1251},                                                             // Uzbek (Cyrillic)
    {0x0850, 936},                                                              // Mongolian (traditional)
    {0x085F, 1252},                                                             // Tamazight (Latin)
    {0x0492, 1256},                                                             // Central Kurdish
};

// Primary language (low 10 bits) to code page.
constexpr std::pair<uint16_t, int> kByLanguage[] = {
    {0x01, 1256}, {0x02, 1251}, {0x03, 1252}, {0x04, 936},  {0x05, 1250}, {0x06, 1252},
    {0x07, 1252}, {0x08, 1253}, {0x09, 1252}, {0x0A, 1252}, {0x0B, 1252}, {0x0C, 1252},
    {0x0D, 1255}, {0x0E, 1250}, {0x0F, 1252}, {0x10, 1252}, {0x11, 932},  {0x12, 949},
    {0x13, 1252}, {0x14, 1252}, {0x15, 1250}, {0x16, 1252}, {0x17, 1252}, {0x18, 1250},
    {0x19, 1251}, {0x1A, 1250}, {0x1B, 1250}, {0x1C, 1250}, {0x1D, 1252}, {0x1E, 874},
    {0x1F, 1254}, {0x20, 1256}, {0x21, 1252}, {0x22, 1251}, {0x23, 1251}, {0x24, 1250},
    {0x25, 1257}, {0x26, 1257}, {0x27, 1257}, {0x28, 1251}, {0x29, 1256}, {0x2A, 1258},
    {0x2C, 1254}, {0x2D, 1252}, {0x2E, 1252}, {0x2F, 1251}, {0x32, 1252}, {0x34, 1252},
    {0x35, 1252}, {0x36, 1252}, {0x38, 1252}, {0x3B, 1252}, {0x3C, 1252}, {0x3E, 1252},
    {0x3F, 1251}, {0x40, 1251}, {0x41, 1252}, {0x42, 1250}, {0x43, 1254}, {0x44, 1251},
    {0x50, 1251}, {0x52, 1252}, {0x56, 1252}, {0x5D, 1252}, {0x5F, 1252}, {0x62, 1252},
    {0x64, 1252}, {0x67, 1252}, {0x68, 1252}, {0x6A, 1252}, {0x6B, 1252}, {0x6C, 1252},
    {0x6D, 1251}, {0x6E, 1252}, {0x6F, 1252}, {0x70, 1252}, {0x80, 1256}, {0x83, 1252},
    {0x85, 1251}, {0x8C, 1256},
};

} // namespace

// An exact match comes first because the language table has just one code page per language. For
// example, 0x0C1A stands in the locale table and gives 1251, while 0x041A does not, so its low 10
// bits, 0x1A, give 1250.
int LocaleAnsiCodePage(uint16_t lcid)
{
    // No identifier occurs twice in either table, so the order of rows does not matter. A locale
    // that differs from its language must be listed here, or the language's code page is used for
    // it.
    for (const auto& [id, codePage] : kByLocale)
        if (id == lcid)
            return codePage;
    // The upper six bits hold the sublanguage and are masked off: 0x0419 becomes 0x19, which gives
    // 1251.
    const uint16_t primary = lcid & 0x3FF;
    for (const auto& [id, codePage] : kByLanguage)
        if (id == primary)
            return codePage;
    // Neither table contains 0 as a code page, so the caller can tell this result from a real one.
    return 0;
}

bool IsCodePageLeadByte(int codePage, unsigned char byte)
{
    switch (codePage) {
    case 932:
        // The gap from 0xA0 to 0xDF matters: code page 932 has single-byte half-width katakana
        // there, and taking one for a lead byte would swallow the character after it.
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
        // 0x80 and 0xFF lie outside the range and count as single bytes.
        return byte >= 0x81 && byte <= 0xFE;
    default:
        // Every other number, including the 0 of an unknown locale, is treated as a single-byte
        // code page.
        return false;
    }
}
