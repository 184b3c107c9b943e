// The account's dial plan: rules separated by "|" that rewrite a dialled number, or refuse it
// when none of them matches.
#pragma once

#include <QString>
#include <QStringList>

/// One rule as an expression of PatternRegExp, anchored at both ends, with the replacement
/// texts of its first groups, in the order of the groups.
struct DialRule {
    QString expression;
    QStringList replacements;
};

/// Translates one rule. In a rule "x" or "X" is any one character, "." any number of the item
/// before it, "<a:b>" replaces what the pattern a matches by the text b (a group "{a}"), "<a>"
/// is the pattern a and "<>" nothing; a tag left open at the end is dropped. Every other
/// character is passed to the expression as it is. A literal ".", "x", "X" or "|" cannot be
/// written.
DialRule TranslateDialRule(const QString& rule);

/// Applies a dial plan to a number: the plan, trimmed of blanks and parentheses at both ends,
/// is split at "|"; the first rule whose expression parses and matches the whole number
/// rewrites it, each replacement taking the place of its group's text. A rule whose match
/// would take too long counts as not matching.
/// @return the rewritten number; empty when no rule matches: the plan refuses the number
QString ApplyDialPlan(const QString& plan, const QString& number);
