// The regular expressions of dial plan rules: a small backtracking matcher with a step budget,
// so that no expression a user writes can make a match run away.
#pragma once

#include <QString>

#include <vector>

/// An expression of the dial plan's pattern language:
///   "."             any one character
///   "[...]"         a character class: ranges with "-", a leading "^" negates, "\" escapes
///   "?" "+" "*"     optional, one or more, any number of the item before; each followed by
///                   "?" matches as little as it can, otherwise as much as it can
///   "(...)"         a group that captures nothing
///   "{...}"         a capturing group; groups are numbered by their opening brace, from 0
///   "!"             the next item (with its quantifier) must not match here; takes no text
///   "\" + char      that character itself; "\d" digit, "\a" letter or digit, "\c" letter,
///                   "\h" hex digit, "\b" blank or tab, "\w" letters, "\z" digits
///   "^" first       the match starts at the start of the text (else at any position)
///   "$" last        the match ends at the end of the text
/// Every other character stands for itself; matching is case-sensitive, leftmost, and
/// backtracks through the alternatives in order.
class PatternRegExp
{
public:
    /// Where a capturing group matched; start is -1 when it took no part in the match.
    struct Group {
        qsizetype start = -1;
        qsizetype end = -1;
    };

    enum class Result { Match, NoMatch, TooComplex };

    /// Steps one match may take before it gives up with TooComplex.
    static constexpr int kStepBudget = 200000;

    /// Reads an expression. @return false when it does not parse (the object then matches
    /// nothing).
    bool Parse(const QString& expression);

    /// Number of capturing groups of the parsed expression.
    int groupCount() const { return groups_; }

    /// Searches the text. On Match, groups (when given) holds groupCount() entries.
    Result Match(const QString& text, std::vector<Group>* groups = nullptr) const;

    struct Inst;

private:
    std::vector<Inst> program_;
    int groups_ = 0;
    int registers_ = 0;
    bool anchoredStart_ = false;
    bool valid_ = false;
};

/// One instruction of a compiled expression.
struct PatternRegExp::Inst {
    enum Op { Char, Any, Class, Split, Jmp, Save, Mark, Progress, NotAhead, End, Succeed };
    Op op = Succeed;
    int x = 0;              // jump target, slot, or the instruction after a negated item
    int y = 0;              // second jump target of Split
    char16_t ch = 0;        // for Char
    bool negated = false;   // for Class
    std::vector<std::pair<char16_t, char16_t>> ranges; // for Class
};
