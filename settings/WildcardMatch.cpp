// The pattern matcher behind auto-answer's number list. It never backtracks: a star stops at
// the first subject character that the next pattern character matches.
#include "settings/WildcardMatch.h"

bool WildcardMatch(const QString& pattern, const QString& subject, const QString& wildcardSet)
{
    const qsizetype n = subject.size();
    const qsizetype m = pattern.size();
    const auto inSet = [&](QChar c) { return wildcardSet.isEmpty() || wildcardSet.contains(c); };
    qsizetype i = 0;
    qsizetype j = 0;
    bool starPending = false;
    bool optional = false;

    while (i < n) {
        if (j == m)
            return false;
        const QChar p = pattern[j];
        if (p == u'*') {
            ++j;
            if (j == m) {
                for (; i < n; ++i) {
                    if (!inSet(subject[i]))
                        return false;
                }
                return true;
            }
            starPending = true;
            optional = false;
            continue;
        }
        if (p == u'^') {
            ++j;
            optional = true;
            continue;
        }
        const QChar s = subject[i];
        const bool sInSet = inSet(s);
        const bool same = p == s;
        if (same || (p == u'?' && sInSet) || (optional && (!starPending || !sInSet))) {
            if (same)
                starPending = false;
            if (same || p == u'?')
                ++i;
            ++j;
            optional = false;
        } else if (starPending && sInSet) {
            ++i;
        } else {
            return false;
        }
    }

    // Subject used up: what is left of the pattern must be stars and optional characters.
    const auto takeCaret = [&] {
        if (j < m && pattern[j] == u'^') {
            optional = true;
            ++j;
        }
    };
    takeCaret();
    for (;;) {
        if (j < m && pattern[j] == u'*') {
            ++j;
            optional = false;
            takeCaret();
        } else if (optional) {
            if (j < m) // a "^" at the very end makes nothing optional
                ++j;
            optional = false;
            takeCaret();
        } else {
            return j == m;
        }
    }
}
