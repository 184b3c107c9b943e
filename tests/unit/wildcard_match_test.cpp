// The auto-answer pattern matcher, including the results where it differs from a glob.
#include "settings/WildcardMatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs WildcardMatch over a table of pattern, subject, allowed characters and expected result, and
// prints the three inputs of a row that fails. The rows pin the matcher's exact results, so a
// change that brings it closer to a glob shows up here as failures. An empty set puts no limit on
// the characters.
struct Case {
    QString pattern;
    QString subject;
    QString set;
    bool expected;
};

TEST(WildcardMatch, StarsStopEarlyAndCaretsMakeOptional)
{
    // With this set a wildcard takes digits only: 1?3 accepts 123 but not 1x3.
    const QString digits = u"0123456789"_qs;
    // A star is expected to stop at the first character equal to the one after it. For *5 on 55 it
    // takes nothing, the 5 uses the first character and the second is left over.
    const std::vector<Case> cases = {
        {u"123"_qs, u"123"_qs, {}, true},
        {u"123"_qs, u"124"_qs, {}, false},
        {u"123"_qs, u"1234"_qs, {}, false},
        {u"12?"_qs, u"123"_qs, {}, true},
        {u"1*"_qs, u"1"_qs, {}, true},
        {u"1*"_qs, u"12345"_qs, {}, true},
        {u"*5"_qs, u"15"_qs, {}, true},
        {u"*5"_qs, u"55"_qs, {}, false},
        {u"*12"_qs, u"1112"_qs, {}, false},
        {u"*3*"_qs, u"1234"_qs, {}, true},
        {u"1^23"_qs, u"13"_qs, {}, true},
        {u"1^23"_qs, u"123"_qs, {}, true},
        {u"12^3"_qs, u"12"_qs, {}, true},
        {u"^1"_qs, {}, {}, true},
        {u"?"_qs, {}, {}, false},
        {{}, {}, {}, true},
        {{}, u"1"_qs, {}, false},
        {u"*"_qs, {}, {}, true},
        {u"^"_qs, u"x"_qs, {}, false},
        {u"*^1"_qs, u"x"_qs, {}, true},
        {u"abc"_qs, u"ABC"_qs, {}, false},
        // A "^" that ends the pattern leaves nothing optional to skip.
        {u"^"_qs, {}, {}, true},
        {u"1^"_qs, u"1"_qs, {}, true},
        {u"1*^"_qs, u"1"_qs, {}, true},
        {u"1^2^"_qs, u"1"_qs, {}, true},
        {u"1^"_qs, u"12"_qs, {}, false},
        {u"1?3"_qs, u"1x3"_qs, digits, false},
        {u"1?3"_qs, u"123"_qs, digits, true},
        {u"1*"_qs, u"123"_qs, digits, true},
        {u"1*"_qs, u"1ab"_qs, digits, false},
        {u"*9"_qs, u"1a9"_qs, digits, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.subject, c.set), c.expected)
            << "pattern \"" << c.pattern.toStdString() << "\" subject \""
            << c.subject.toStdString() << "\" set \"" << c.set.toStdString() << '"';
    }
}

} // namespace
