// What DTMF sending accepts from outside text, and how post-dial digits are cut into chunks.
#include "engine/Dtmf.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST(DtmfDigits, OnlyDtmfCharactersPass)
{
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"0123456789*#", u"0123456789*#"},
        {u"abcdABCD", u"ABCDABCD"},
        {u"1\r\n;|&`$()<>=/9", u"19"},
        {u"12 34,5", u"12345"},
        {u"eEfFwWpP", u""},
        {u"\u0661\uFF11", u""},  // other scripts' digits are not DTMF
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilterDtmfDigits(QString::fromUtf16(c.in)), QString::fromUtf16(c.out)) << QString::fromUtf16(c.in).toStdString();
}

TEST(DtmfDigits, PostDialChunksKeepEveryPause)
{
    QString pending = QStringLiteral(",123,,45");
    QStringList chunks;
    while (!pending.isEmpty())
        chunks << TakePostDialChunk(pending);
    EXPECT_EQ(chunks, (QStringList{QString(), QStringLiteral("123"), QString(), QStringLiteral("45")}));
}
