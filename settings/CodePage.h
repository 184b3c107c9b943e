// 8-bit code pages by their Windows numbers: the system's (the locale's charset), Windows-1252,
// UTF-8, and others through iconv under the name "CPnnnn".
#pragma once

#include <QByteArrayView>
#include <QString>

namespace CodePage {

inline constexpr unsigned System = 0;        // the locale's charset
inline constexpr unsigned Windows1252 = 1252;
inline constexpr unsigned Utf8 = 65001;

/// True when the code page is UTF-8 (65001, or 0 in a UTF-8 locale). UTF-8 is not
/// converted here: the callers have their own codecs for it.
bool isUtf8(unsigned codePage);

/// Encodes UTF-16 text in a code page other than UTF-8; characters that it cannot represent
/// (lone surrogates among them) become "?".
/// @param out       receives the bytes, without terminator
/// @param capacity  room in out
/// @return the bytes written, -1 when they do not fit, -2 when the code page is unknown
qsizetype fromUtf16(const char16_t* text, qsizetype count, unsigned codePage, char* out,
                    qsizetype capacity);

/// Decodes 8-bit text of a code page other than UTF-8; bytes that do not form a character
/// become U+FFFD.
/// @return false when the code page is unknown (out is then empty)
bool toUtf16(QByteArrayView bytes, unsigned codePage, QString& out);

} // namespace CodePage
