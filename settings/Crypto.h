// MFC::CCrypto: the stored-password cipher. RC2 keyed from the MD5 digest of a pass phrase
// exactly as CryptoAPI's default RSA provider derives it, so passwords stored by the
// Windows program decipher here and the other way round.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

namespace MFC {

class CCrypto
{
public:
    /// Makes the cipher available (OpenSSL's legacy provider holds RC2). Never fails; when
    /// RC2 or MD5 is missing every later call returns false.
    CCrypto();

    /// Derives the key from the UTF-16 units of the text, 2 bytes each, low byte first.
    bool DeriveKey(const QString& passPhrase);
    /// Enciphers the archive form of the text (see ArchiveString).
    bool Encrypt(const QString& text, QByteArray& out);
    /// Deciphers and reads back a well-formed archive string; false otherwise.
    bool Decrypt(const QByteArray& in, QString& out);

    /// Enciphers what the memory buffer holds.
    bool EncryptArchive(QByteArray& out);
    /// Deciphers into the memory buffer.
    bool DecryptArchive(const QByteArray& in);

private:
    bool m_provider = false;
    std::optional<std::array<unsigned char, 16>> m_key;
    QByteArray m_memFile;
};

} // namespace MFC

/// The built-in pass phrase (a build setting of 8 ASCII characters) as the text DeriveKey
/// takes: 4 UTF-16 units, each made of two of its bytes, the first as the low byte.
QString BuiltInPassPhrase();

/// The class library's archive form of a UTF-16 string: FF FE FF, the length in units (one
/// byte below 255; FF and 16 bits below 0xFFFE; FF FF FF and 32 bits otherwise), the units.
QByteArray ArchiveString(const QString& text);
/// Reads an archive string (UTF-16, or 8-bit in the system code page) that fills the buffer
/// exactly. @return false when the form is broken or bytes are missing or left over.
bool ReadArchiveString(const QByteArray& bytes, QString& out);
