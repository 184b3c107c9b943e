// The stored form of call-log entries: values written and read back, fields from the remote
// side that must not forge fields or lines, entries written by older versions, and values
// that do not parse.
#include "contacts/CallLogStorage.h"

#include <gtest/gtest.h>

namespace {

CallLogEntry Entry(const QString& number, const QString& name, int type, qint64 time, int duration, const QString& info)
{
    CallLogEntry entry;
    entry.number = number;
    entry.name = name;
    entry.type = type;
    entry.time = time;
    entry.duration = duration;
    entry.info = info;
    return entry;
}

void ExpectSame(const CallLogEntry& read, const CallLogEntry& expected)
{
    EXPECT_EQ(read.number.toStdString(), expected.number.toStdString());
    EXPECT_EQ(read.name.toStdString(), expected.name.toStdString());
    EXPECT_EQ(read.type, expected.type);
    EXPECT_EQ(read.time, expected.time);
    EXPECT_EQ(read.duration, expected.duration);
    EXPECT_EQ(read.info.toStdString(), expected.info.toStdString());
}

TEST(CallLogValue, WritesSixFieldsAndReadsThemBack)
{
    struct Case {
        CallLogEntry entry;
        const char* stored;
    } cases[] = {
        {Entry("200", "Alice", 1, 1700000000, 42, "Call Ended"), "200;Alice;1;1700000000;42;Call Ended"},
        {Entry("sip:bob@pbx", "", 0, 0, 0, ""), "sip:bob@pbx;;0;0;0;"},
        // Beyond 2038: the time is 64-bit.
        {Entry("300", "Late", 2, 4102444800LL, 0, "Canceled"), "300;Late;2;4102444800;0;Canceled"},
        // What the caller chose cannot add fields or lines.
        {Entry("400", "Eve;2;0;0;hacked", 1, 5, 1, "Busy"), "400;Eve%3B2%3B0%3B0%3Bhacked;1;5;1;Busy"},
        {Entry("500", "100% sure", 1, 5, 1, "a\r\n[Settings]\r\nAA=1"), "500;100%25 sure;1;5;1;a%0D%0A[Settings]%0D%0AAA=1"},
        {Entry("6;7", "%3B", 0, 5, 1, "x"), "6%3B7;%253B;0;5;1;x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(CallLog::FormatCallValue(c.entry).toStdString(), c.stored);
        EXPECT_EQ(CallLog::FormatCallValue(c.entry).count(QLatin1Char(';')), 5);
        CallLogEntry read;
        CallLog::ParseCallValue(QString::fromUtf8(c.stored), read);
        ExpectSame(read, c.entry);
    }
}

TEST(CallLogValue, DeletedEntryIsNull)
{
    EXPECT_EQ(CallLog::FormatCallValue(Entry("", "Alice", 1, 5, 1, "x")), QStringLiteral("null"));
}

TEST(CallLogValue, ReadsOlderAndBrokenValuesAsTheyWereStored)
{
    struct Case {
        const char* stored;
        CallLogEntry expected;
    } cases[] = {
        // Plain entries of older files: a lone "%" and other escapes stay as they are.
        {"100;Bob 50%;1;1700000000;3;Call Ended", Entry("100", "Bob 50%", 1, 1700000000, 3, "Call Ended")},
        {"100;a%20b %zz %3;0;1;2;x", Entry("100", "a%20b %zz %3", 0, 1, 2, "x")},
        {"100;lower %3b;0;1;2;x", Entry("100", "lower ;", 0, 1, 2, "x")},
        // A name holding ";" written by an older version shifts the later fields.
        {"100;Smith;John;1;1700000000;3;Call Ended", Entry("100", "Smith", 0, 1, 1700000000, "3")},
        // Without enough ";" the rest keeps its defaults; the first fields take the whole value.
        {"just text", Entry("just text", "just text", 0, 0, 0, "")},
        {"100;Bob", Entry("100", "100;Bob", 0, 0, 0, "")},
        {"100;Bob;1", Entry("100", "Bob", 0, 0, 0, "")},
        {"100;Bob;1;77", Entry("100", "Bob", 1, 0, 0, "")},
        {"100;Bob;1;77;5", Entry("100", "Bob", 1, 77, 0, "")},
        {"100;Bob;7;77;5;info;more", Entry("100", "Bob", 0, 77, 5, "info")},
        {"100;Bob;x;12abc;-3;", Entry("100", "Bob", 0, 12, -3, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        CallLogEntry read;
        CallLog::ParseCallValue(QString::fromUtf8(c.stored), read);
        ExpectSame(read, c.expected);
    }
}

TEST(CallLogValue, RingKeysWrapAfter999)
{
    EXPECT_EQ(CallLog::NextKey(-1), 0);
    EXPECT_EQ(CallLog::NextKey(0), 1);
    EXPECT_EQ(CallLog::NextKey(998), 999);
    EXPECT_EQ(CallLog::NextKey(999), 0);
}

} // namespace
