// The text-only decisions on an incoming call: deny rules and auto-answer requests.
#include "engine/IncomingRules.h"

#include "settings/WildcardMatch.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

// Settles from plain texts whether a call is refused and whether it may be answered automatically.
// DenyReason applies the one rule that is set; an empty or unknown rule lets the call through. The
// other two functions are independent tests: one reads the caller's request headers, the other
// compares the caller with the configured patterns.
QString DenyReason(const DenyContext& c)
{
    const QString denied = QStringLiteral("Denied");
    const QString& rule = c.rule;
    if (rule == QLatin1String("button"))
        return c.dnd ? QStringLiteral("Do Not Disturb") : QString();
    if (rule == QLatin1String("user"))
        return c.calledUser != c.username ? denied : QString();
    if (rule == QLatin1String("domain"))
        return c.accountId != 0 && c.calledHost != c.domain ? denied : QString();
    if (rule == QLatin1String("userdomain"))
        return c.calledUser != c.username || (!c.domain.isEmpty() && c.calledHost != c.domain) ? denied : QString();
    if (rule == QLatin1String("remotedomain"))
        return c.accountId != 0 && c.callerHost != c.domain ? denied : QString();
    if (rule == QLatin1String("all"))
        return denied;
    return {};
}

bool CallerAsksAutoAnswer(const std::function<QString(const QString& name)>& header, int& delay)
{
    // A value other than "true" or "1" does not settle the matter; Call-Info is still looked at.
    const QString flag = header(QStringLiteral("X-AUTOANSWER"));
    if (!flag.isNull()) {
        const QString value = flag.trimmed().toLower();
        if (value == QLatin1String("true") || value == QLatin1String("1"))
            return true;
    }
    const QString callInfo = header(QStringLiteral("Call-Info"));
    if (callInfo.isNull())
        return false;
    const QString value = callInfo.toLower();
    if (value.contains(QLatin1String("auto answer")))
        return true;
    static const QRegularExpression answerAfter(QStringLiteral("answer-after=([0-9]+)"));
    const QRegularExpressionMatch match = answerAfter.match(value);
    if (!match.hasMatch())
        return false;
    // Digits beyond what a delay can be are cut, not overflowed.
    const QString digits = match.captured(1);
    // "answer-after=5" gives 5 and "answer-after=7200" gives 3600. Nine digits always fit, so
    // longer numbers go straight to the maximum without being converted.
    const qlonglong seconds = digits.size() > 9 ? kMaxAnswerAfterSeconds : digits.toLongLong();
    delay = int(std::min<qlonglong>(seconds, kMaxAnswerAfterSeconds));
    return true;
}

bool CallerMatchesAutoAnswer(const QString& patterns, const QString& callerUser)
{
    if (patterns.isEmpty())
        return true;
    // Only a wholly empty setting admits everyone: ";" alone holds no entry and so matches nobody.
    static const QRegularExpression separators(QStringLiteral("[;|]"));
    for (const QString& raw : patterns.split(separators)) {
        const QString entry = raw.trimmed();
        if (!entry.isEmpty() && WildcardMatch(entry, callerUser, QString()))
            return true;
    }
    return false;
}
