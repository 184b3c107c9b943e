// Matching caller numbers against auto-answer patterns.
#pragma once

#include <QString>

/// Single-pass pattern match, unit by unit and with case: "*" any run (as short as it can be:
/// there is no backtracking), "?" one character, "^" makes the next pattern character optional.
/// @param wildcardSet  when not empty, the only characters "?" and "*" may stand for
bool WildcardMatch(const QString& pattern, const QString& subject,
                   const QString& wildcardSet = QString());
