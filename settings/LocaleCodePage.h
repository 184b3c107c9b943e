// Default ANSI code pages of Windows locale identifiers, for language packs that name a locale.
#pragma once

#include <cstdint>

/// The default ANSI code page of a Windows locale identifier (LCID), e.g. 1251 for 0x0419;
/// 0 for a locale that has none (Unicode-only) or that is unknown.
int LocaleAnsiCodePage(uint16_t lcid);

/// True when `byte` starts a two-byte character in the given code page (932, 936, 949, 950).
bool IsCodePageLeadByte(int codePage, unsigned char byte);
