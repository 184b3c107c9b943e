// Text conversions between UTF-16, UTF-8 and code pages, checked on the byte sequences that
// decoders commonly get wrong.
#include "settings/TextEncoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Joins the code units without checking that surrogates are paired, so that the tests can build
// strings such as a lone 0xD800.
QString units(std::initializer_list<char16_t> list)
{
    QString s;
    for (char16_t u : list)
        s.append(QChar(u));
    return s;
}

struct Utf8Case {
    const char* name;
    QByteArray bytes;
    std::optional<QString> decoded; // nullopt: not valid UTF-8
};

TEST(TextEncoding, ValidatesAndDecodesUtf8)
{
    // F0 90 80 80 is U+10000, the first character needing two UTF-16 units, while F4 90 80 80
    // would be 0x110000, past the last code point 0x10FFFF. C0 AF spells '/' in two bytes where
    // one is enough. ED A0 80 is accepted and gives the lone unit 0xD800, although strict UTF-8
    // forbids it.
    const std::vector<Utf8Case> cases = {
        {"ascii", "abc", u"abc"_qs},
        {"two bytes", "\xC3\xA9", u"é"_qs},
        {"first supplementary", "\xF0\x90\x80\x80", units({0xD800, 0xDC00})},
        {"last code point", "\xF4\x8F\xBF\xBF", units({0xDBFF, 0xDFFF})},
        {"above the last code point", "\xF4\x90\x80\x80", std::nullopt},
        {"encoded surrogate", "\xED\xA0\x80", units({0xD800})},
        {"overlong two", "\xC0\xAF", std::nullopt},
        {"overlong three", "\xE0\x80\x80", std::nullopt},
        {"overlong four", "\xF0\x80\x80\x80", std::nullopt},
        {"lone continuation", "a\x80", std::nullopt},
        {"cut at the end", "a\xE2\x82", std::nullopt},
        {"bad continuation", "\xE2\x28\xA1", std::nullopt},
        {"lead F5", "\xF5\x80\x80\x80", std::nullopt},
        {"byte FF", "a\xFF", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The length counts UTF-16 units, not characters: the four bytes of U+10000 give 2.
        const qsizetype length = Utf8ToUtf16Length(c.bytes.constData(), c.bytes.size());
        if (c.decoded) {
            EXPECT_EQ(length, c.decoded->size());
            EXPECT_EQ(Utf8ToString(c.bytes), *c.decoded);
        } else {
            EXPECT_EQ(length, kInvalidInput);
            EXPECT_TRUE(Utf8ToString(c.bytes).isEmpty());
            QByteArray text = c.bytes;
            QString wide = u"stale"_qs;
            // The conversion works in place, hence the copy. On invalid input it must leave the
            // bytes as they were and still reset the wide output, which held old text.
            EXPECT_FALSE(Utf8ToCodePage(text, CodePage::Windows1252, &wide));
            EXPECT_EQ(text, c.bytes);
            EXPECT_TRUE(wide.isNull());
        }
    }
}

struct Utf16Case {
    const char* name;
    QString text;
    std::optional<QByteArray> strict; // nullopt: cannot be encoded
    QByteArray ansi;                  // the stack's form, with replacements
};

TEST(TextEncoding, EncodesUtf16)
{
    // "\xEF\xBF\xBD" is U+FFFD, the replacement for a surrogate without its partner. The literal
    // is cut before "b" and "a" because these are hex digits and would otherwise be read as part
    // of the escape.
    const std::vector<Utf16Case> cases = {
        {"empty", QString(), QByteArray(""), QByteArray("")},
        {"mixed", u"aé€"_qs, "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9\xE2\x82\xAC"},
        {"pair", units({0xD800, 0xDC00}), "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        {"last pair", units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"ends with high", units({'a', 0xD800}), std::nullopt, "a\xEF\xBF\xBD"},
        {"lone low", units({0xDC00, 'b'}), std::nullopt, "\xEF\xBF\xBD" "b"},
        {"high then other", units({0xD800, 'a'}), std::nullopt, "\xEF\xBF\xBD" "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray viaString = StringToUtf8(c.text);
        // No length is passed, so the end is found by the terminating zero, which utf16() supplies
        // even for a null string.
        const QByteArray viaWide = WideToUtf8(reinterpret_cast<const char16_t*>(c.text.utf16()));
        if (c.strict) {
            // A null result means failure, so the empty string has to give an empty but non-null
            // array.
            EXPECT_FALSE(viaString.isNull());
            EXPECT_EQ(viaString, *c.strict);
            EXPECT_FALSE(viaWide.isNull());
            EXPECT_EQ(viaWide, *c.strict);
            EXPECT_EQ(Utf8ToString(*c.strict), c.text);
        } else {
            EXPECT_TRUE(viaString.isNull());
            EXPECT_TRUE(viaWide.isNull());
            EXPECT_EQ(Utf16ToUtf8Length(reinterpret_cast<const char16_t*>(c.text.utf16()),
                                        c.text.size()),
                      kInvalidInput);
        }
        EXPECT_EQ(StringToAnsi(c.text), c.ansi);
        // The lenient form cannot be turned back into a lone surrogate: {'a', 0xD800} comes back
        // as 'a' and U+FFFD.
        EXPECT_EQ(AnsiToString(c.ansi.constData()), c.strict ? c.text : Utf8ToString(c.ansi));
    }
    EXPECT_TRUE(WideToUtf8(nullptr).isNull());
}

TEST(TextEncoding, CodecsStopWhenTheOutputIsFull)
{
    char bytes[4];
    const char16_t e[] = {0xE9};
    // U+00E9 takes two bytes, so a capacity of 1 fails and exactly 2 succeeds, with no extra room
    // asked for a terminator.
    EXPECT_EQ(Utf16ToUtf8(e, 1, bytes, 1), kOutputTooSmall);
    EXPECT_EQ(Utf16ToUtf8(e, 1, bytes, 2), 2);
    const char16_t pair[] = {0xD800, 0xDC00};
    EXPECT_EQ(Utf16ToUtf8(pair, 2, bytes, 3), kOutputTooSmall);
    // With a count of 1 the high surrogate has no partner in the input, which is an input error
    // even though four bytes of room are left.
    EXPECT_EQ(Utf16ToUtf8(pair, 1, bytes, 4), kInvalidInput);

    char16_t out[2];
    EXPECT_EQ(Utf8ToUtf16("ab", 2, out, 1), kOutputTooSmall);
    // Room for one unit is not enough for a pair, and the result is an error, not half a pair.
    EXPECT_EQ(Utf8ToUtf16("\xF0\x90\x80\x80", 4, out, 1), kOutputTooSmall);
    EXPECT_EQ(Utf8ToUtf16("\xF0\x90\x80\x80", 4, out, 2), 2);
    EXPECT_EQ(out[0], 0xD800);
    EXPECT_EQ(out[1], 0xDC00);
    EXPECT_EQ(Utf8ToUtf16("a\xC0", 2, out, 2), kInvalidInput);
}

struct CodePageCase {
    const char* name;
    QByteArray utf8;
    unsigned codePage;
    QByteArray expected;
};

TEST(TextEncoding, ConvertsUtf8ToCodePagesInPlace)
{
    // A character the code page lacks becomes one '?', also when it takes two UTF-16 units as
    // U+1F600 does. The lone surrogate decoded from ED A0 80 becomes '?' even when the target is
    // UTF-8. The single byte E9 is not valid UTF-8, yet it is accepted and kept as text already in
    // the code page.
    const std::vector<CodePageCase> cases = {
        {"e acute", "\xC3\xA9", 1252, "\xE9"},
        {"euro", "\xE2\x82\xAC", 1252, "\x80"},
        {"missing in 1252", "a\xCE\xA9z", 1252, "a?z"},
        {"supplementary", "a\xF0\x9F\x98\x80" "b", 1252, "a?b"},
        {"utf-8 stays", "\xC3\xA9\xE2\x82\xAC", 65001, "\xC3\xA9\xE2\x82\xAC"},
        {"surrogate to utf-8", "x\xED\xA0\x80", 65001, "x?"},
        {"cyrillic", "\xD0\xB6", 1251, "\xE6"},
        {"dos latin", "\xC3\xA9", 850, "\x82"},
        {"missing in 1251", "\xC3\xA9\xD0\xB6", 1251, "?\xE6"},
        {"one byte", "\xE9", 1252, "\xE9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text = c.utf8;
        QString wide;
        ASSERT_TRUE(Utf8ToCodePage(text, c.codePage, &wide));
        EXPECT_EQ(text, c.expected);
        // The wide output follows the same choice: one byte is decoded by the code page, longer
        // input as UTF-8.
        EXPECT_EQ(wide, c.utf8.size() > 1 ? Utf8ToString(c.utf8)
                                          : CodePageToString(c.utf8, c.codePage));
        // The wide output is optional, and leaving it out must not change the bytes produced.
        QByteArray again = c.utf8;
        ASSERT_TRUE(Utf8ToCodePage(again, c.codePage));
        EXPECT_EQ(again, c.expected);
    }
    EXPECT_EQ(CodePageToString("\xE9\x80", 1252), u"é€"_qs);
    EXPECT_EQ(CodePageToString("\xE6", 1251), u"ж"_qs);

    QByteArray null;
    EXPECT_FALSE(Utf8ToCodePage(null, 1252));
    QByteArray unknown = "\xC3\xA9";
    EXPECT_FALSE(Utf8ToCodePage(unknown, 12345));
    EXPECT_EQ(unknown, QByteArray("\xC3\xA9"));
}

TEST(TextEncoding, ReadsTheStacksTextLeniently)
{
    EXPECT_EQ(AnsiToString(nullptr), QString());
    EXPECT_EQ(AnsiToString("a\xFF" "b"), u"a\uFFFDb"_qs);
    // Here the encoded surrogate is refused, with one U+FFFD for each of its three bytes, whereas
    // Utf8ToString turns the same bytes into 0xD800.
    EXPECT_EQ(AnsiToString("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD"_qs);
    EXPECT_EQ(AnsiToString("\xF0\x90\x80\x80"), units({0xD800, 0xDC00}));
}

} // namespace
