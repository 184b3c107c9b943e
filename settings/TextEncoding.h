// Conversions between the program's UTF-16 text and the 8-bit text of the SIP stack, the log
// and the files: strict UTF-16/UTF-8 codecs, the in-place conversion of UTF-8 to a code page,
// and wrappers that return QByteArray or QString. Nothing here keeps state; every function
// may run on any thread.
#pragma once

#include "settings/CodePage.h"

#include <QByteArray>
#include <QString>

// Results of the low-level codecs besides a count.
inline constexpr qsizetype kOutputTooSmall = -1;
inline constexpr qsizetype kInvalidInput = -2;

/// UTF-8 bytes needed for count UTF-16 units, or kInvalidInput for a lone surrogate.
qsizetype Utf16ToUtf8Length(const char16_t* text, qsizetype count);

/// Encodes count UTF-16 units into out (no terminator).
/// @return bytes written, kOutputTooSmall or kInvalidInput
qsizetype Utf16ToUtf8(const char16_t* text, qsizetype count, char* out, qsizetype capacity);

/// UTF-16 units that count UTF-8 bytes decode to, or kInvalidInput; this is the validity test.
/// Encoded surrogates (ED A0 80 to ED BF BF) are accepted.
qsizetype Utf8ToUtf16Length(const char* text, qsizetype count);

/// Decodes count UTF-8 bytes into out (no terminator).
/// @return units written, kOutputTooSmall or kInvalidInput
qsizetype Utf8ToUtf16(const char* text, qsizetype count, char16_t* out, qsizetype capacity);

/// Converts UTF-8 text in place into a code page (see CodePage.h); characters the code page
/// lacks become "?". Texts of 0 or 1 byte stay as they are.
/// @param wide  when given, receives the text's UTF-16 form (empty on failure)
/// @return false, leaving the text unchanged, when it is null or not valid UTF-8, when the
///         code page is unknown, or when its form would be longer than the UTF-8 text
bool Utf8ToCodePage(QByteArray& text, unsigned codePage, QString* wide = nullptr);

/// UTF-8 copy of a NUL-terminated UTF-16 string; null for a null argument or a lone surrogate.
QByteArray WideToUtf8(const char16_t* text);

/// UTF-8 form of the text (empty but not null for an empty text); null when it holds a lone
/// surrogate. This is also the form the SIP layer takes.
QByteArray StringToUtf8(const QString& text);

/// Decoded UTF-8; empty when the bytes are not valid UTF-8.
QString Utf8ToString(const QByteArray& text);

/// The stack's 8-bit form of the text, which is UTF-8; a lone surrogate becomes U+FFFD.
QByteArray StringToAnsi(const QString& text);

/// Reads the stack's 8-bit text (UTF-8) up to its terminator; bytes that do not form a
/// character become U+FFFD. A null pointer gives an empty text.
QString AnsiToString(const char* text);

/// Decodes 8-bit text of a code page (see CodePage.h); bytes that do not form a character
/// become U+FFFD. Empty for an unknown code page.
QString CodePageToString(QByteArrayView bytes, unsigned codePage);
