// The stored-password cipher: known ciphertexts, the archive string form, hex helpers.
#include "settings/Crypto.h"
#include "settings/Hex.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The key text DeriveKey takes for an 8-byte phrase: its bytes in pairs, low byte first.
QString phraseText(const char* eightBytes)
{
    QString text;
    // Two bytes make one UTF-16 unit: 'a' (0x61) and 'b' (0x62) become 0x6261, so eight bytes give
    // four units. The casts to uchar stop bytes from 0x80 up from being sign-extended.
    for (int i = 0; i < 8; i += 2)
        text += QChar(char16_t(uchar(eightBytes[i]) | (uchar(eightBytes[i + 1]) << 8)));
    return text;
}

// Uses a new cipher object per call, so no result depends on an earlier one. EXPECT is used
// because ASSERT cannot stand in a function that returns a value.
QString encipherHex(const QString& password, const char* phrase = "abcdefgh")
{
    MFC::CCrypto crypto;
    EXPECT_TRUE(crypto.DeriveKey(phraseText(phrase)));
    QByteArray out;
    EXPECT_TRUE(crypto.Encrypt(password, out));
    return BytesToHex(out);
}

// Expected values were computed apart from this code: md5sum of the phrase, the first five
// digest bytes and eleven zero bytes as a 16-byte RC2 key with 40 effective bits, CBC built
// by hand over single ECB blocks from a zero vector, PKCS#5 padding added by hand.
TEST(PasswordCipher, KnownCiphertexts)
{
    const struct { const char16_t* password; const char* hex; } cases[] = {
        {u"secret", "b4b857e354e3ba991a1c662abc687c0a09f0ed9d71b4f9c5"},
        {u"x", "7a261fbd534e2664"},
        {u"p\u00e4ss w\u00f6rd", "0a6b20d55e06c554ae3a550fc18860b6481bb248e3142477"},
    };
    for (const auto& c : cases) {
        const QString password = QString::fromUtf16(c.password);
        SCOPED_TRACE(password.toStdString());
        EXPECT_EQ(encipherHex(password), QLatin1String(c.hex));

        // A fresh object deciphers the text: the key alone must suffice, with nothing left over
        // from encryption.
        MFC::CCrypto crypto;
        ASSERT_TRUE(crypto.DeriveKey(phraseText("abcdefgh")));
        QString back;
        EXPECT_TRUE(crypto.Decrypt(HexToBytes(QLatin1String(c.hex)), back));
        EXPECT_EQ(back, password);
    }
}

TEST(PasswordCipher, SamePasswordSameTextOtherPhraseOtherText)
{
    // Equal input gives equal output, with no random part; the fixed ciphertexts above rely on
    // that.
    EXPECT_EQ(encipherHex(u"secret"_qs), encipherHex(u"secret"_qs));
    EXPECT_NE(encipherHex(u"secret"_qs), encipherHex(u"secret"_qs, "abcdefgX"));
    EXPECT_EQ(encipherHex(u"secret"_qs).size(), 48) << "16 bytes of plaintext pad to 24";
}

TEST(PasswordCipher, WrongKeyOrBrokenInputDoesNotDecipher)
{
    MFC::CCrypto crypto;
    ASSERT_TRUE(crypto.DeriveKey(phraseText("abcdefgX")));
    // Shared by all the inputs below: a failed Decrypt must leave its output as it was.
    QString out = u"unchanged"_qs;
    const QStringList inputs = {
        u"b4b857e354e3ba991a1c662abc687c0a09f0ed9d71b4f9c5"_qs, // other key
        u"b4a8b5b556b9e329c6b4da1f912e97"_qs,                   // not whole blocks
        QString(), u"not hex at all"_qs,
    };
    for (const QString& in : inputs)
        EXPECT_FALSE(crypto.Decrypt(HexToBytes(in), out)) << in.toStdString();
    EXPECT_EQ(out, u"unchanged"_qs);

    // Without DeriveKey both directions must fail. The eight zero bytes form one whole block, so
    // their length cannot be the reason.
    MFC::CCrypto unkeyed;
    QByteArray bytes;
    EXPECT_FALSE(unkeyed.Encrypt(u"x"_qs, bytes));
    EXPECT_FALSE(unkeyed.Decrypt(QByteArray(8, '\0'), out));
}

TEST(PasswordCipher, LongPasswordsRoundTrip)
{
    // These lengths sit on both sides of each change in the length field: 254 is the last to fit
    // one byte, 255 the first with 16 bits, and 0xFFFE the first with 32 bits.
    for (int length : {254, 255, 0xFFFD, 0xFFFE}) {
        SCOPED_TRACE(length);
        const QString password(length, u'\u00e9');
        MFC::CCrypto crypto;
        ASSERT_TRUE(crypto.DeriveKey(phraseText("abcdefgh")));
        QByteArray cipherText;
        ASSERT_TRUE(crypto.Encrypt(password, cipherText));
        QString back;
        EXPECT_TRUE(crypto.Decrypt(cipherText, back));
        EXPECT_EQ(back, password);
    }
}

TEST(ArchiveString, LengthForms)
{
    // The length counts characters, not bytes: 02 is followed by four bytes. The literal is split
    // because \x02a would be read as one hex escape, and its size is given because it contains
    // zero bytes.
    EXPECT_EQ(ArchiveString(u"ab"_qs), QByteArray("\xFF\xFE\xFF\x02" "a\0b\0", 8));
    EXPECT_EQ(ArchiveString(QString(254, u'a')).left(4), QByteArray("\xFF\xFE\xFF\xFE"));
    // FF in the one-byte field announces a 16-bit length, low byte first: FF 00 is 255. In the
    // same way FF FF there leads to the 32-bit form below.
    EXPECT_EQ(ArchiveString(QString(255, u'a')).left(6), QByteArray("\xFF\xFE\xFF\xFF\xFF\x00", 6));
    EXPECT_EQ(ArchiveString(QString(0xFFFE, u'a')).left(10),
              QByteArray("\xFF\xFE\xFF\xFF\xFF\xFF\xFE\xFF\x00\x00", 10));
}

// Reading also takes the 8-bit forms. The length must match the data exactly: a count of 3 with
// two characters fails, and so does a count of 1 that leaves bytes over.
TEST(ArchiveString, Reading)
{
    const struct { const char* name; QByteArray bytes; bool ok; const char16_t* text; } cases[] = {
        {"UTF-16", QByteArray("\xFF\xFE\xFF\x02" "a\0b\0", 8), true, u"ab"},
        {"8-bit", QByteArray("\x03" "abc"), true, u"abc"},
        {"8-bit with 16-bit length", QByteArray("\xFF\x03\x00" "abc", 6), true, u"abc"},
        {"empty", QByteArray("\x00", 1), true, u""},
        {"too short", QByteArray("\xFF\xFE\xFF\x03" "a\0b\0", 8), false, nullptr},
        {"bytes left over", QByteArray("\xFF\xFE\xFF\x01" "a\0b\0", 8), false, nullptr},
        {"cut in the length", QByteArray("\xFF\xFE", 2), false, nullptr},
        {"nothing", QByteArray(), false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString out;
        EXPECT_EQ(ReadArchiveString(c.bytes, out), c.ok);
        // Failing rows have a null text, so the comparison is made only for the others.
        if (c.ok) {
            EXPECT_EQ(out, QString::fromUtf16(c.text));
        }
    }
}

TEST(HexText, Conversions)
{
    // Digits are taken in pairs, each read up to its first non-hex character: az gives 0A and zz
    // gives 00. A single digit at the end makes its own byte, so abc is AB 0C.
    const struct { const char16_t* text; QByteArray bytes; } cases[] = {
        {u"0aff10", QByteArray("\x0A\xFF\x10")},
        {u"abc", QByteArray("\xAB\x0C")},
        {u"", QByteArray()},
        {u"zz", QByteArray("\x00", 1)},
        {u"az", QByteArray("\x0A")},
        {u"AB", QByteArray("\xAB")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexToBytes(QString::fromUtf16(c.text)), c.bytes) << QString::fromUtf16(c.text).toStdString();
    // Leading zeros are kept and the digits are lower case. The explicit size is needed, as the
    // zero byte would otherwise end the string.
    EXPECT_EQ(BytesToHex(QByteArray("\x00\x7F", 2)), u"007f"_qs);
    EXPECT_EQ(BytesToHex(QByteArray()), QString());
}

TEST(PasswordCipher, BuiltInPassPhraseIsFourUnits)
{
    // Four UTF-16 units are eight bytes, the same shape that phraseText builds for the other
    // tests.
    EXPECT_EQ(BuiltInPassPhrase().size(), 4);
    MFC::CCrypto crypto;
    EXPECT_TRUE(crypto.DeriveKey(BuiltInPassPhrase()));
}

} // namespace
