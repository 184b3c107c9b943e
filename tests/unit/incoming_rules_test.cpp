// The deny rules, the caller's auto-answer request and the auto-answer patterns.
#include "engine/IncomingRules.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

TEST(IncomingRules, DenyRulesByTheirTable)
{
    // An empty reason means that the call is let through. The first and the last row show that
    // neither a missing rule nor an unknown one denies anything, even with dnd set.
    struct Case {
        const char* rule;
        bool dnd;
        int accountId;
        const char* domain;
        const char* calledUser;
        const char* calledHost;
        const char* callerHost;
        const char* reason;
    } cases[] = {
        {"", true, 1, "pbx", "x", "y", "z", ""},
        {"button", true, 0, "", "100", "pbx", "pbx", "Do Not Disturb"},
        {"button", false, 0, "", "100", "pbx", "pbx", ""},
        {"user", false, 0, "", "101", "pbx", "pbx", "Denied"},
        {"user", false, 0, "", "100", "other", "other", ""},
        {"domain", false, 0, "pbx", "100", "other", "pbx", ""},   // local account: never
        {"domain", false, 1, "pbx", "100", "other", "pbx", "Denied"},
        {"domain", false, 1, "pbx", "101", "pbx", "other", ""},
        {"userdomain", false, 1, "", "100", "other", "pbx", ""},  // empty domain: user only
        {"userdomain", false, 1, "", "101", "pbx", "pbx", "Denied"},
        {"userdomain", false, 1, "pbx", "100", "other", "pbx", "Denied"},
        {"userdomain", false, 1, "pbx", "100", "pbx", "other", ""},
        {"remotedomain", false, 0, "pbx", "100", "pbx", "other", ""},
        {"remotedomain", false, 1, "pbx", "100", "pbx", "other", "Denied"},
        {"remotedomain", false, 1, "pbx", "101", "other", "pbx", ""},
        {"all", false, 0, "", "100", "pbx", "pbx", "Denied"},
        {"unknown", true, 1, "pbx", "x", "y", "z", ""},
    };
    // The user name is "100" in all rows, so a called user of "101" is the mismatch. "domain"
    // compares the account's domain with the called host, "remotedomain" with the caller's host,
    // and "userdomain" denies when either the user or the called host differs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        DenyContext context;
        context.rule = QString::fromLatin1(c.rule);
        context.dnd = c.dnd;
        context.accountId = c.accountId;
        context.username = QStringLiteral("100");
        context.domain = QString::fromLatin1(c.domain);
        context.calledUser = QString::fromLatin1(c.calledUser);
        context.calledHost = QString::fromLatin1(c.calledHost);
        context.callerHost = QString::fromLatin1(c.callerHost);
        EXPECT_EQ(DenyReason(context), QString::fromLatin1(c.reason));
    }
}

TEST(IncomingRules, CallerAsksForAutoAnswer)
{
    // Either header is enough: X-AUTOANSWER set to false does not cancel an answer-after in
    // Call-Info. Parameter names ignore case and the first match counts, so
    // "Answer-After=12;x=answer-after=4" gives 12.
    struct Case {
        QMap<QString, QString> headers;
        bool asks;
        int delay;  // from 7 configured
    } cases[] = {
        {{}, false, 7},
        {{{"X-AUTOANSWER", "TRUE"}}, true, 7},
        {{{"X-AUTOANSWER", "1"}}, true, 7},
        {{{"X-AUTOANSWER", "yes"}}, false, 7},
        {{{"X-AUTOANSWER", "false"}, {"Call-Info", "<sip:x>;answer-after=3"}}, true, 3},
        {{{"Call-Info", "<sip:x>;answer-after=0"}}, true, 0},
        {{{"Call-Info", "<sip:x>;Answer-After=12;x=answer-after=4"}}, true, 12},
        {{{"Call-Info", "<sip:x>;info=\"Auto Answer\""}}, true, 7},
        {{{"Call-Info", "<sip:x>;answer-after=99999999999999999999"}}, true, kMaxAnswerAfterSeconds},
        {{{"Call-Info", "<sip:x>;answer-after=4000"}}, true, kMaxAnswerAfterSeconds},
        {{{"Call-Info", "<sip:x>;answer-after="}}, false, 7},
        {{{"Call-Info", "<http://example.invalid/photo>;purpose=icon"}}, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers.value("Call-Info").toStdString());
        // The delay goes in as the configured value and is changed only by a usable answer-after.
        // 4000 and a number too long for an int both end at kMaxAnswerAfterSeconds; an empty
        // number leaves 7 and does not count as asking.
        int delay = 7;
        // A header that is not there is answered with a null string.
        const bool asks = CallerAsksAutoAnswer(
            [&c](const QString& name) { return c.headers.contains(name) ? c.headers.value(name) : QString(); },
            delay);
        EXPECT_EQ(asks, c.asks);
        EXPECT_EQ(delay, c.delay);
    }
}

TEST(IncomingRules, AutoAnswerPatterns)
{
    // Patterns are split at ";" and "|" and trimmed; "?" stands for one character and "*" for a
    // run of them, and case counts. An empty list matches everyone, but a list of bare separators
    // matches no one.
    struct Case {
        const char* patterns;
        const char* user;
        bool matches;
    } cases[] = {
        {"", "anyone", true},
        {"100;20?", "205", true},
        {"100;20?", "300", false},
        {" 100 | 3* ;", "301", true},
        {";|;", "301", false},
        {"alice", "Alice", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns);
        EXPECT_EQ(CallerMatchesAutoAnswer(QString::fromLatin1(c.patterns), QString::fromLatin1(c.user)), c.matches);
    }
}

} // namespace
