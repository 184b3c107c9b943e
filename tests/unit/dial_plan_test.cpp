// The dial plan: rules rewriting or refusing numbers, the pattern language under them, and
// plans that must not make matching run away.
#include "engine/DialPlan.h"
#include "engine/PatternRegExp.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PlanCase {
    QString plan;
    QString number;
    QString expected; // empty: refused
};

TEST(DialPlan, RewritesOrRefusesNumbers)
{
    const std::vector<PlanCase> cases = {
        // Replacement tags, the plan in parentheses and blanks.
        {u"(<00:+>x.|<9:>xxx)"_qs, u"00123"_qs, u"+123"_qs},
        {u"(<00:+>x.|<9:>xxx)"_qs, u"9123"_qs, u"123"_qs},
        {u"(<00:+>x.|<9:>xxx)"_qs, u"55"_qs, {}},
        {u"  ( xxx )  "_qs, u"123"_qs, u"123"_qs},
        {u"||xxx||"_qs, u"123"_qs, u"123"_qs},
        {u"()"_qs, u"123"_qs, {}},
        // Without replacements the number stays; the rule covers the whole number.
        {u"xxx"_qs, u"123"_qs, u"123"_qs},
        {u"xxx"_qs, u"12"_qs, {}},
        {u"xxx"_qs, u"1234"_qs, {}},
        {u"XxX"_qs, u"abc"_qs, u"abc"_qs},
        {u"<00>x."_qs, u"00123"_qs, u"00123"_qs},
        {u"<>xxx"_qs, u"123"_qs, u"123"_qs},
        {u"x."_qs, u"alice"_qs, u"alice"_qs},
        // An empty pattern inserts; an empty replacement removes.
        {u"<:9>xxx"_qs, u"123"_qs, u"9123"_qs},
        {u"xx<:*>x"_qs, u"123"_qs, u"12*3"_qs},
        {u"<123:>"_qs, u"123"_qs, {}},
        // Several replacements, each in place of its own group.
        {u"<00:+><1:44>x."_qs, u"001555"_qs, u"+44555"_qs},
        {u"<0:>?xxx"_qs, u"0123"_qs, u"123"_qs},
        {u"<0:>?xxx"_qs, u"123"_qs, u"123"_qs},
        // A brace of the user's own is a group too and takes the first replacement.
        {u"{1}<2:9>"_qs, u"12"_qs, u"92"_qs},
        // A tag left open at the end is dropped.
        {u"xx<00:+"_qs, u"12"_qs, u"12"_qs},
        {u"xx<00:+"_qs, u"1200"_qs, {}},
        // Greedy and shortest matches decide what a group takes.
        {u"<x.:A>5x."_qs, u"15253"_qs, u"A53"_qs},
        {u"<x.?:A>5x."_qs, u"15253"_qs, u"A5253"_qs},
        // Classes, negation, escapes, groups and case.
        {u"[1-3]xx"_qs, u"245"_qs, u"245"_qs},
        {u"[1-3]xx"_qs, u"445"_qs, {}},
        {u"[^0]x."_qs, u"0123"_qs, {}},
        {u"[^0]x."_qs, u"123"_qs, u"123"_qs},
        {u"!0x."_qs, u"0123"_qs, {}},
        {u"!0x."_qs, u"123"_qs, u"123"_qs},
        {u"x(12)+"_qs, u"31212"_qs, u"31212"_qs},
        {u"x(12)+"_qs, u"3121"_qs, {}},
        // Parentheses at the ends belong to the plan's wrapping, not to the rule.
        {u"(12)+x"_qs, u"12123"_qs, {}},
        {u"[a-z]."_qs, u"bob"_qs, u"bob"_qs},
        {u"[a-z]."_qs, u"Bob"_qs, {}},
        {u"\\d."_qs, u"123"_qs, u"123"_qs},
        {u"\\d."_qs, u"12a"_qs, {}},
        {u"\\*72x."_qs, u"*72555"_qs, u"*72555"_qs},
        // A rule that does not parse is skipped, the next one still counts.
        {u"*72x."_qs, u"*72555"_qs, {}},
        {u"x..|<0:+>x."_qs, u"0123"_qs, u"+123"_qs},
        {u"*72x.|<*72:>x."_qs, u"*72555"_qs, {}},
        {u"*72x.|x."_qs, u"*72555"_qs, u"*72555"_qs},
    };
    for (const PlanCase& c : cases)
        EXPECT_EQ(ApplyDialPlan(c.plan, c.number), c.expected)
            << "plan " << c.plan.toStdString() << " number " << c.number.toStdString();
}

TEST(DialPlan, TranslatesRulesIntoAnchoredExpressions)
{
    const DialRule rule = TranslateDialRule(u"<00:+>x.<9>X<>"_qs);
    EXPECT_EQ(rule.expression, u"^{00}.*9.$"_qs);
    EXPECT_EQ(rule.replacements, QStringList{u"+"_qs});
}

TEST(DialPlan, RunawayAndDeepRulesGiveUpInsteadOfHanging)
{
    // Nested repetition backtracks exponentially on a number it cannot match: the budget
    // stops it, the rule counts as not matching and the next rule decides.
    const QString number(40, u'1');
    EXPECT_EQ(ApplyDialPlan(u"<9:>xxx|(x+)+y|x."_qs, number), number);
    PatternRegExp runaway;
    ASSERT_TRUE(runaway.Parse(u"^(.+)+y$"_qs));
    EXPECT_EQ(runaway.Match(number), PatternRegExp::Result::TooComplex);

    // Loops over bodies that can match nothing end.
    PatternRegExp empty;
    ASSERT_TRUE(empty.Parse(u"^(a?)*(!b)*b$"_qs));
    EXPECT_EQ(empty.Match(u"aab"_qs), PatternRegExp::Result::Match);

    // Nesting beyond what the parser takes is refused, not a stack overflow.
    const QString deep = QString(100000, u'(') + u'1' + QString(100000, u')');
    PatternRegExp nested;
    EXPECT_FALSE(nested.Parse(deep));
    EXPECT_EQ(ApplyDialPlan(u"x|"_qs + deep, u"1"_qs), u"1"_qs);
}

TEST(PatternRegExp, ParsesTheLanguageAndRefusesBrokenExpressions)
{
    const std::vector<QString> good = {u""_qs, u"{}"_qs, u"()"_qs, u"a*?"_qs, u"a+?"_qs,
                                       u"a??"_qs, u"[-a]"_qs, u"[a-]"_qs, u"[\\]]"_qs,
                                       u"!{a}*"_qs, u"]"_qs, u"a^$b"_qs};
    for (const QString& e : good)
        EXPECT_TRUE(PatternRegExp().Parse(e)) << e.toStdString();
    const std::vector<QString> bad = {u"a**"_qs, u"a*+"_qs, u"*a"_qs, u"?"_qs, u"["_qs,
                                      u"[]"_qs, u"[b-a]"_qs, u"(a"_qs, u"a)"_qs, u"{a"_qs,
                                      u"a}"_qs, u"(a}"_qs, u"\\"_qs, u"!"_qs, u"(!)"_qs};
    for (const QString& e : bad)
        EXPECT_FALSE(PatternRegExp().Parse(e)) << e.toStdString();
}

TEST(PatternRegExp, SearchesUnlessAnchoredAndReportsGroups)
{
    struct Case {
        QString expression;
        QString text;
        bool matches;
    };
    const std::vector<Case> cases = {
        {u"b"_qs, u"abc"_qs, true},    {u"^b"_qs, u"abc"_qs, false}, {u"b$"_qs, u"ab"_qs, true},
        {u"b$"_qs, u"ba"_qs, false},   {u"a\\$"_qs, u"a$"_qs, true}, {u"^a\\$"_qs, u"a"_qs, false},
        {u"^\\w$"_qs, u"abc"_qs, true}, {u"^\\z$"_qs, u"12a"_qs, false}, {u"^\\h+$"_qs, u"0fA"_qs, true},
    };
    for (const Case& c : cases) {
        PatternRegExp e;
        ASSERT_TRUE(e.Parse(c.expression)) << c.expression.toStdString();
        EXPECT_EQ(e.Match(c.text) == PatternRegExp::Result::Match, c.matches)
            << c.expression.toStdString() << " on " << c.text.toStdString();
    }

    PatternRegExp e;
    ASSERT_TRUE(e.Parse(u"^{1}?{2+}(3{4})*$"_qs));
    ASSERT_EQ(e.groupCount(), 3);
    std::vector<PatternRegExp::Group> groups;
    ASSERT_EQ(e.Match(u"2223434"_qs, &groups), PatternRegExp::Result::Match);
    EXPECT_EQ(groups[0].start, -1); // took no part
    EXPECT_EQ(groups[1].start, 0);
    EXPECT_EQ(groups[1].end, 3);
    EXPECT_EQ(groups[2].start, 6); // the last round
    EXPECT_EQ(groups[2].end, 7);
}

} // namespace
