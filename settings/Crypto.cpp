// MFC::CCrypto over OpenSSL. CryptoAPI's default RSA provider (PROV_RSA_FULL), asked for an
// RC2 key by CryptDeriveKey from an MD5 hash with no length and no salt flag, makes a 40-bit
// key of the digest's first 5 bytes followed by 11 zero bytes of salt, with an effective key
// length of 40 bits; it enciphers in CBC mode with a zero initialisation vector and PKCS#5
// padding. The same is done here with a 16-byte RC2 key and 40 effective bits.
#include "settings/Crypto.h"

#include "BuildConfig.h"
#include "platform/SystemCodePage.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <climits>
#include <memory>
#include <mutex>

static_assert(sizeof(VESKARA_PASSPHRASE) == 9, "VESKARA_PASSPHRASE must be 8 ASCII characters");

namespace {

constexpr int kKeyBytes = 16;     // 5 bytes of key, 11 bytes of zero salt
constexpr int kEffectiveBits = 40;

// RC2 sits in the legacy provider. Loading a provider explicitly stops the default one from
// loading by itself, so both are loaded; they stay for the whole process.
bool providersReady()
{
    static bool ready = false;
    static std::once_flag once;
    std::call_once(once, [] {
        const bool legacy = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;
        const bool standard = OSSL_PROVIDER_load(nullptr, "default") != nullptr;
        ready = legacy && standard;
    });
    return ready;
}

struct CipherDeleter { void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); } };
struct ContextDeleter { void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); } };

std::optional<QByteArray> rc2(bool encrypt, const std::array<unsigned char, kKeyBytes>& key,
                              const QByteArray& in)
{
    const std::unique_ptr<EVP_CIPHER, CipherDeleter> cipher(EVP_CIPHER_fetch(nullptr, "RC2-CBC", nullptr));
    const std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!cipher || !ctx)
        return std::nullopt;
    const unsigned char iv[8] = {};
    if (EVP_CipherInit_ex(ctx.get(), cipher.get(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx.get(), kKeyBytes) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_SET_RC2_KEY_BITS, kEffectiveBits, nullptr) <= 0 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    QByteArray out(in.size() + 8, Qt::Uninitialized);
    int n = 0;
    int last = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(in.constData()),
                         int(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), o + n, &last) != 1)
        return std::nullopt;
    out.resize(n + last);
    return out;
}

void appendLe(QByteArray& out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// Reads little-endian numbers from the front of a buffer, failing when bytes run out.
struct Reader
{
    const QByteArray& bytes;
    qsizetype pos = 0;

    bool take(int n, quint64& value)
    {
        if (bytes.size() - pos < n)
            return false;
        value = 0;
        for (int i = 0; i < n; ++i)
            value |= quint64(uchar(bytes[pos + i])) << (8 * i);
        pos += n;
        return true;
    }
};

} // namespace

QString BuiltInPassPhrase()
{
    const char* phrase = VESKARA_PASSPHRASE;
    QString text;
    for (int i = 0; i < 8; i += 2)
        text += QChar(char16_t(uchar(phrase[i]) | (uchar(phrase[i + 1]) << 8)));
    return text;
}

QByteArray ArchiveString(const QString& text)
{
    QByteArray out("\xFF\xFE\xFF", 3);
    const quint64 length = quint64(text.size());
    if (length < 0xFF) {
        appendLe(out, length, 1);
    } else if (length < 0xFFFE) {
        out.append('\xFF');
        appendLe(out, length, 2);
    } else {
        out.append("\xFF\xFF\xFF", 3);
        appendLe(out, length, 4);
    }
    for (QChar c : text)
        appendLe(out, c.unicode(), 2);
    return out;
}

namespace {

// The length prefix by the archive's rules; charSize becomes 2 after the UTF-16 mark.
std::optional<quint64> readStringLength(Reader& r, int& charSize)
{
    charSize = 1;
    quint64 v = 0;
    if (!r.take(1, v))
        return std::nullopt;
    if (v < 0xFF)
        return v;
    if (!r.take(2, v))
        return std::nullopt;
    if (v == 0xFFFE) {
        charSize = 2;
        if (!r.take(1, v))
            return std::nullopt;
        if (v < 0xFF)
            return v;
        if (!r.take(2, v))
            return std::nullopt;
    }
    if (v < 0xFFFF)
        return v;
    if (!r.take(4, v))
        return std::nullopt;
    if (v < 0xFFFFFFFF)
        return v;
    if (!r.take(8, v))
        return std::nullopt;
    return v;
}

} // namespace

bool ReadArchiveString(const QByteArray& bytes, QString& out)
{
    Reader r{bytes};
    int charSize = 1;
    const std::optional<quint64> length = readStringLength(r, charSize);
    if (!length || *length > quint64(INT_MAX) ||
        quint64(bytes.size() - r.pos) != *length * quint64(charSize))
        return false;
    const QByteArray payload = bytes.mid(r.pos);
    if (charSize == 1) {
        out = SystemCodePageToString(payload);
        return true;
    }
    QString text;
    text.resize(qsizetype(*length));
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(uchar(payload[2 * i]) | (uchar(payload[2 * i + 1]) << 8)));
    out = text;
    return true;
}

namespace MFC {

CCrypto::CCrypto()
    : m_provider(providersReady())
{
}

bool CCrypto::DeriveKey(const QString& passPhrase)
{
    m_key.reset();
    if (!m_provider)
        return false;
    QByteArray material;
    for (QChar c : passPhrase)
        appendLe(material, c.unicode(), 2);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(material.constData(), size_t(material.size()), digest, &digestLength, EVP_md5(),
                   nullptr) != 1 || digestLength != 16)
        return false;
    std::array<unsigned char, kKeyBytes> key{};
    for (int i = 0; i < kEffectiveBits / 8; ++i)
        key[size_t(i)] = digest[i];
    m_key = key;
    return true;
}

bool CCrypto::Encrypt(const QString& text, QByteArray& out)
{
    if (!m_provider || !m_key)
        return false;
    m_memFile = ArchiveString(text);
    return EncryptArchive(out);
}

bool CCrypto::Decrypt(const QByteArray& in, QString& out)
{
    if (!m_provider || !m_key || !DecryptArchive(in))
        return false;
    return ReadArchiveString(m_memFile, out);
}

bool CCrypto::EncryptArchive(QByteArray& out)
{
    if (!m_key)
        return false;
    const std::optional<QByteArray> cipherText = rc2(true, *m_key, m_memFile);
    m_memFile.clear();
    if (!cipherText)
        return false;
    out = *cipherText;
    return true;
}

bool CCrypto::DecryptArchive(const QByteArray& in)
{
    m_memFile.clear();
    if (!m_key)
        return false;
    const std::optional<QByteArray> plain = rc2(false, *m_key, in);
    if (!plain)
        return false;
    m_memFile = *plain;
    return true;
}

} // namespace MFC
