// Address parsing and formatting and the host, number and duration helpers.
#include "settings/SipAddress.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// It stands outside the unnamed namespace so that GoogleTest can find it through QString's own
// namespace and print readable text.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The parts are listed as display name, user, domain, parameters and tail. The formatted text is
// kept apart from the input because many inputs are normalised on the way out.
struct AddressCase {
    QString address;
    SipAddressParts parts;
    QString formatted;
};

TEST(SipAddress, ParsesAndFormatsAddresses)
{
    // The domain keeps its port, and the parameters keep their leading ";" or "?". Without an "@"
    // the whole address is the domain, so "100" is a host and not a user. A comma starts the tail
    // only when no ";" came before it; after one it belongs to the parameters. The name "unknown"
    // is dropped in either spelling, and "sips:" is not taken as a scheme but stays in the user
    // part.
    const std::vector<AddressCase> cases = {
        {uR"("Alice" <sip:100@pbx:5080;transport=tcp>)"_qs,
         {u"Alice"_qs, u"100"_qs, u"pbx:5080"_qs, u";transport=tcp"_qs, {}},
         uR"("Alice" <sip:100@pbx:5080;transport=tcp>)"_qs},
        {u"unknown <sip:200@gw>"_qs, {{}, u"200"_qs, u"gw"_qs, {}, {}}, u"<sip:200@gw>"_qs},
        {u"UNKNOWN <sip:200@gw>"_qs, {{}, u"200"_qs, u"gw"_qs, {}, {}}, u"<sip:200@gw>"_qs},
        {u"<sip:200@gw>"_qs, {{}, u"200"_qs, u"gw"_qs, {}, {}}, u"<sip:200@gw>"_qs},
        {u"sip:200@gw"_qs, {{}, u"200"_qs, u"gw"_qs, {}, {}}, u"<sip:200@gw>"_qs},
        {u"sip:gw"_qs, {{}, {}, u"gw"_qs, {}, {}}, u"<sip:@gw>"_qs},
        {u"100"_qs, {{}, {}, u"100"_qs, {}, {}}, u"<sip:@100>"_qs},
        {u"sip:100@pbx,sip:200@gw"_qs, {{}, u"100"_qs, u"pbx"_qs, {}, u",sip:200@gw"_qs},
         u"<sip:100@pbx>,sip:200@gw"_qs},
        {u"sip:100@pbx;x=1,sip:200@gw"_qs,
         {{}, u"100"_qs, u"pbx"_qs, u";x=1,sip:200@gw"_qs, {}},
         u"<sip:100@pbx;x=1,sip:200@gw>"_qs},
        {u"sip:100@pbx?Subject=hi"_qs, {{}, u"100"_qs, u"pbx"_qs, u"?Subject=hi"_qs, {}},
         u"<sip:100@pbx?Subject=hi>"_qs},
        {u"Bob <sip:bob@[2001:db8::1]:5061;transport=tls>"_qs,
         {u"Bob"_qs, u"bob"_qs, u"[2001:db8::1]:5061"_qs, u";transport=tls"_qs, {}},
         uR"("Bob" <sip:bob@[2001:db8::1]:5061;transport=tls>)"_qs},
        {u"sips:100@pbx"_qs, {{}, u"sips:100"_qs, u"pbx"_qs, {}, {}}, u"<sip:sips:100@pbx>"_qs},
        // Quotes inside a name are escaped, so that the name cannot end early.
        {uR"("A \"B\" \\ C" <sip:1@h>)"_qs, {uR"(A "B" \ C)"_qs, u"1"_qs, u"h"_qs, {}, {}},
         uR"("A \"B\" \\ C" <sip:1@h>)"_qs},
        {uR"(x" <sips:evil@host> <sip:100@pbx>)"_qs,
         {uR"(x" <sips:evil@host>)"_qs, u"100"_qs, u"pbx"_qs, {}, {}},
         uR"("x\" <sips:evil@host>" <sip:100@pbx>)"_qs},
        {{}, {}, u"<sip:@>"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // Old contents in all five fields show that the parser resets even those the address does
        // not have.
        SipAddressParts parts{u"stale"_qs, u"stale"_qs, u"stale"_qs, u"stale"_qs, u"stale"_qs};
        ParseSipAddress(c.address, parts);
        EXPECT_EQ(parts.displayName, c.parts.displayName);
        EXPECT_EQ(parts.user, c.parts.user);
        EXPECT_EQ(parts.domain, c.parts.domain);
        EXPECT_EQ(parts.parameters, c.parts.parameters);
        EXPECT_EQ(parts.tail, c.parts.tail);
        EXPECT_EQ(FormatSipAddress(parts), c.formatted);
        if (c.parts.tail.isEmpty()) { // a formatted list keeps its first ">" before the ","
            // Formatting must be stable: "100" becomes "<sip:@100>", and parsing and formatting
            // that once more has to give the same text.
            SipAddressParts again;
            ParseSipAddress(c.formatted, again);
            EXPECT_EQ(FormatSipAddress(again), c.formatted);
        }
    }
}

TEST(SipAddress, AddrSpecTakesTheAddressOutOfItsBrackets)
{
    // Both brackets are needed. With just one of them the text comes back unchanged instead of
    // being cut at a guess.
    const struct {
        QString in, out;
    } cases[] = {
        {u"\"Bob\" <sip:bob@pbx;transport=tcp>"_qs, u"sip:bob@pbx;transport=tcp"_qs},
        {u"sip:bob@pbx"_qs, u"sip:bob@pbx"_qs},
        {u"<sip:bob@pbx"_qs, u"<sip:bob@pbx"_qs},
        {u"sip:bob@pbx>"_qs, u"sip:bob@pbx>"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddrSpec(c.in), c.out) << c.in.toStdString();
}

TEST(SipAddress, CountedStrings)
{
    const char bytes[] = "abcdef";
    // The count rules, not the terminator: three of the six letters are taken. Plain ASCII reads
    // the same with either flag.
    EXPECT_EQ(PjStrToString(bytes, 3, true), u"abc"_qs);
    EXPECT_EQ(PjStrToString(bytes, 3, false), u"abc"_qs);
    EXPECT_EQ(PjStrToString("\xC3\xA9...", 2, true), u"é"_qs);
    // The count splits a two-byte character, and the whole result is empty rather than the
    // readable "a".
    EXPECT_EQ(PjStrToString("a\xC3", 2, true), QString());
    // A zero byte ends the text even though the count goes on to 5.
    EXPECT_EQ(PjStrToString("ab\0cd", 5, true), u"ab"_qs);
    EXPECT_EQ(PjStrToString(nullptr, 0, true), QString());
}

TEST(SipAddress, RemovesPorts)
{
    // A colon inside brackets belongs to the address, so only what follows the "]" can be a port.
    // An IPv6 address without brackets is left whole, because its last group can't be told from a
    // port.
    const std::vector<std::pair<QString, QString>> cases = {
        {u"pbx:5060"_qs, u"pbx"_qs},
        {u"pbx"_qs, u"pbx"_qs},
        {u"10.0.0.1:5080"_qs, u"10.0.0.1"_qs},
        {u"[::1]:5060"_qs, u"[::1]"_qs},
        {u"[2001:db8::1]"_qs, u"[2001:db8::1]"_qs},
        {u"2001:db8::1"_qs, u"2001:db8::1"_qs},
        {{}, {}},
    };
    for (const auto& [host, expected] : cases)
        EXPECT_EQ(RemovePort(host), expected) << host.toStdString();
}

TEST(SipAddress, RecognisesAddressesAndNumbers)
{
    const std::vector<std::pair<QString, bool>> addresses = {
        {u"192.168.1.10"_qs, true}, {u"1.2.3.4"_qs, true},     {u"192.168.1"_qs, false},
        {u"010.1.1.1"_qs, false},   {u"0.0.0.0"_qs, false},    {u"255.255.255.255"_qs, false},
        {u"pbx"_qs, false},         {u"1.2.3.4 x"_qs, false},  {u"::1"_qs, false},
        {{}, false},                {u"0x7f.0.0.1"_qs, false}, {u"1.2.3.256"_qs, false},
    };
    for (const auto& [text, expected] : addresses)
        EXPECT_EQ(IsIPAddress(text), expected) << text.toStdString();

    // A plus is accepted at the start and nowhere else, so "1+2" and "++1" fail. Empty text counts
    // as a number, so callers that need one must check for that themselves.
    const std::vector<std::pair<QString, bool>> numbers = {
        {u"+1 (555) 010-999"_qs, true}, {u"*72#"_qs, true},   {{}, true},
        {u"1.2/3"_qs, true},            {u"alice"_qs, false}, {u"+alice"_qs, false},
        {u"1+2"_qs, false},             {u"++1"_qs, false},   {u"12a"_qs, false},
    };
    for (const auto& [text, expected] : numbers)
        EXPECT_EQ(IsPhoneNumber(text), expected) << text.toStdString();
}

TEST(SipAddress, FormatsDurations)
{
    struct Case {
        int seconds;
        bool always;
        QString text;
    };
    // Zero gives empty text unless the flag asks for "0:00". Minutes are padded only behind hours:
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, shown as 1:02:05, but 61 seconds are 1:01.
    // Hours do not wrap into days, so 360000 seconds read 100:00:00.
    const std::vector<Case> cases = {
        {0, false, {}},           {0, true, u"0:00"_qs},     {59, false, u"0:59"_qs},
        {61, false, u"1:01"_qs},  {3600, false, u"1:00:00"_qs}, {3725, false, u"1:02:05"_qs},
        {3599, true, u"59:59"_qs}, {360000, false, u"100:00:00"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDuration(c.seconds, c.always), c.text) << c.seconds;
}

} // namespace
