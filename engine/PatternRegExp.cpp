// The dial plan's regular expressions: parsed into a tree, compiled into a few instructions
// and run by a backtracking loop with an explicit stack and a step budget.
#include "engine/PatternRegExp.h"

#include <utility>

namespace {

using Inst = PatternRegExp::Inst;
using Ranges = std::vector<std::pair<char16_t, char16_t>>;

// Deeper nesting than this does not parse: it keeps the parser's and the matcher's
// recursion small whatever the expression.
constexpr int kMaxDepth = 64;

struct Node {
    enum Kind { Char, Any, Class, Seq, Group, Repeat, Not };
    Kind kind = Seq;
    char16_t ch = 0;
    bool negated = false;
    Ranges ranges;
    int capture = -1;       // Group: its number, -1 when it captures nothing
    bool atLeastOne = false; // Repeat: "+"
    bool atMostOne = false;  // Repeat: "?"
    bool greedy = true;
    std::vector<Node> kids;
};

Node classNode(Ranges ranges)
{
    Node n;
    n.kind = Node::Class;
    n.ranges = std::move(ranges);
    return n;
}

Node oneOrMore(Node item)
{
    Node n;
    n.kind = Node::Repeat;
    n.atLeastOne = true;
    n.kids.push_back(std::move(item));
    return n;
}

class Parser
{
public:
    Parser(const QString& text, qsizetype begin, qsizetype end) : text_(text), pos_(begin), end_(end) {}

    bool parse(Node& root)
    {
        if (!sequence(root, 0))
            return false;
        return pos_ == end_; // a ")" or "}" without its opening
    }

    int groups() const { return groups_; }

private:
    bool atEnd() const { return pos_ >= end_; }
    char16_t peek() const { return text_[pos_].unicode(); }

    bool sequence(Node& seq, int depth)
    {
        seq.kind = Node::Seq;
        while (!atEnd() && peek() != u')' && peek() != u'}') {
            Node item;
            if (!this->item(item, depth))
                return false;
            seq.kids.push_back(std::move(item));
        }
        return true;
    }

    bool item(Node& out, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        if (peek() == u'!') {
            ++pos_;
            if (atEnd() || peek() == u')' || peek() == u'}')
                return false;
            out.kind = Node::Not;
            out.kids.emplace_back();
            return item(out.kids.back(), depth + 1);
        }
        Node atom;
        if (!this->atom(atom, depth))
            return false;
        if (atEnd() || (peek() != u'*' && peek() != u'+' && peek() != u'?')) {
            out = std::move(atom);
            return true;
        }
        out.kind = Node::Repeat;
        out.atLeastOne = peek() == u'+';
        out.atMostOne = peek() == u'?';
        ++pos_;
        if (!atEnd() && peek() == u'?') {
            out.greedy = false;
            ++pos_;
        }
        out.kids.push_back(std::move(atom));
        // A quantifier of a quantifier ("a**", "a*+") is not an expression.
        return atEnd() || (peek() != u'*' && peek() != u'+' && peek() != u'?');
    }

    bool atom(Node& out, int depth)
    {
        const char16_t c = peek();
        ++pos_;
        switch (c) {
        case u'(':
        case u'{': {
            out.kind = Node::Group;
            if (c == u'{')
                out.capture = groups_++;
            out.kids.emplace_back();
            if (!sequence(out.kids.back(), depth + 1) || atEnd())
                return false;
            const char16_t close = peek();
            ++pos_;
            return close == (c == u'(' ? u')' : u'}');
        }
        case u'[':
            return charClass(out);
        case u'.':
            out.kind = Node::Any;
            return true;
        case u'\\':
            return escape(out);
        case u'*':
        case u'+':
        case u'?':
            return false; // nothing to repeat
        default:
            out.kind = Node::Char;
            out.ch = c;
            return true;
        }
    }

    bool escape(Node& out)
    {
        if (atEnd())
            return false;
        const char16_t c = peek();
        ++pos_;
        static const Ranges digits{{u'0', u'9'}};
        static const Ranges letters{{u'a', u'z'}, {u'A', u'Z'}};
        switch (c) {
        case u'd': out = classNode(digits); return true;
        case u'a': out = classNode({{u'a', u'z'}, {u'A', u'Z'}, {u'0', u'9'}}); return true;
        case u'c': out = classNode(letters); return true;
        case u'h': out = classNode({{u'0', u'9'}, {u'a', u'f'}, {u'A', u'F'}}); return true;
        case u'b': out = classNode({{u' ', u' '}, {u'\t', u'\t'}}); return true;
        case u'w': out = oneOrMore(classNode(letters)); return true;
        case u'z': out = oneOrMore(classNode(digits)); return true;
        default:
            out.kind = Node::Char;
            out.ch = c;
            return true;
        }
    }

    // After "[": members up to "]".
    bool charClass(Node& out)
    {
        out.kind = Node::Class;
        if (!atEnd() && peek() == u'^') {
            out.negated = true;
            ++pos_;
        }
        while (!atEnd() && peek() != u']') {
            char16_t low = 0;
            if (!classChar(low))
                return false;
            char16_t high = low;
            if (pos_ + 1 < end_ && peek() == u'-' && text_[pos_ + 1] != u']') {
                ++pos_;
                if (!classChar(high) || high < low)
                    return false;
            }
            out.ranges.emplace_back(low, high);
        }
        if (atEnd() || out.ranges.empty())
            return false;
        ++pos_; // "]"
        return true;
    }

    bool classChar(char16_t& c)
    {
        if (peek() == u'\\') {
            ++pos_;
            if (atEnd())
                return false;
        }
        c = peek();
        ++pos_;
        return true;
    }

    const QString& text_;
    qsizetype pos_;
    qsizetype end_;
    int groups_ = 0;
};

class Compiler
{
public:
    Compiler(std::vector<Inst>& program, int firstMarkSlot) : program_(program), nextSlot_(firstMarkSlot) {}

    void compileNode(const Node& n)
    {
        switch (n.kind) {
        case Node::Char: {
            Inst i;
            i.op = Inst::Char;
            i.ch = n.ch;
            program_.push_back(std::move(i));
            break;
        }
        case Node::Any:
            add(Inst::Any);
            break;
        case Node::Class: {
            Inst i;
            i.op = Inst::Class;
            i.negated = n.negated;
            i.ranges = n.ranges;
            program_.push_back(std::move(i));
            break;
        }
        case Node::Seq:
            for (const Node& k : n.kids)
                compileNode(k);
            break;
        case Node::Group:
            if (n.capture >= 0)
                add(Inst::Save, 2 * n.capture);
            for (const Node& k : n.kids)
                compileNode(k);
            if (n.capture >= 0)
                add(Inst::Save, 2 * n.capture + 1);
            break;
        case Node::Not: {
            const int at = add(Inst::NotAhead);
            compileNode(n.kids.front());
            add(Inst::Succeed);
            program_[size_t(at)].x = here();
            break;
        }
        case Node::Repeat:
            repeat(n);
            break;
        }
    }

    int slotsUsed() const { return nextSlot_; }

private:
    int here() const { return int(program_.size()); }

    int add(Inst::Op op, int x = 0)
    {
        Inst i;
        i.op = op;
        i.x = x;
        program_.push_back(std::move(i));
        return here() - 1;
    }

    // A Split at `at` between going on into the loop's body (into) and leaving it (out):
    // greedy tries the body first, lazy the way out.
    void setSplit(int at, bool greedy, int into, int out)
    {
        program_[size_t(at)].x = greedy ? into : out;
        program_[size_t(at)].y = greedy ? out : into;
    }

    // Each loop remembers where its round began, and a round that took no text does not
    // loop again: a body that can match nothing cannot spin.
    void repeat(const Node& n)
    {
        const Node& body = n.kids.front();
        if (n.atMostOne) {
            const int split = add(Inst::Split);
            compileNode(body);
            setSplit(split, n.greedy, split + 1, here());
            return;
        }
        const int mark = nextSlot_++;
        if (n.atLeastOne) {
            const int top = add(Inst::Mark, mark);
            compileNode(body);
            const int split = add(Inst::Split);
            add(Inst::Progress, mark);
            add(Inst::Jmp, top);
            setSplit(split, n.greedy, split + 1, here());
            return;
        }
        const int split = add(Inst::Split);
        add(Inst::Mark, mark);
        compileNode(body);
        add(Inst::Progress, mark);
        add(Inst::Jmp, split);
        setSplit(split, n.greedy, split + 1, here());
    }

    std::vector<Inst>& program_;
    int nextSlot_;
};

bool inClass(const Inst& in, char16_t c)
{
    bool found = false;
    for (const auto& [low, high] : in.ranges)
        found = found || (c >= low && c <= high);
    return found != in.negated;
}

enum RunResult { Found, NotFound, OutOfSteps };

class Runner
{
public:
    Runner(const std::vector<Inst>& program, const QString& text) : program_(program), text_(text) {}

    // Runs from pc at pos. The registers are left as the successful path set them.
    RunResult run(int pc, qsizetype pos, std::vector<qsizetype>& registers)
    {
        // A thread to resume (pc >= 0, at position value) or a slot to restore (pc = -1).
        struct Entry {
            int pc;
            int slot;
            qsizetype value;
        };
        std::vector<Entry> stack;
        const qsizetype n = text_.size();
        for (;;) {
            if (--budget_ < 0)
                return OutOfSteps;
            const Inst& in = program_[size_t(pc)];
            bool ok = true;
            switch (in.op) {
            case Inst::Char:
            case Inst::Any:
            case Inst::Class:
                ok = pos < n && (in.op == Inst::Any ||
                                 (in.op == Inst::Char ? text_[pos].unicode() == in.ch : inClass(in, text_[pos].unicode())));
                if (ok) {
                    ++pos;
                    ++pc;
                }
                break;
            case Inst::Split:
                stack.push_back({in.y, 0, pos});
                pc = in.x;
                continue;
            case Inst::Jmp:
                pc = in.x;
                continue;
            case Inst::Save:
            case Inst::Mark:
                stack.push_back({-1, in.x, registers[size_t(in.x)]});
                registers[size_t(in.x)] = pos;
                ++pc;
                continue;
            case Inst::Progress:
                ok = registers[size_t(in.x)] != pos;
                if (ok)
                    ++pc;
                break;
            case Inst::NotAhead: {
                std::vector<qsizetype> scratch = registers;
                const RunResult inner = run(pc + 1, pos, scratch);
                if (inner == OutOfSteps)
                    return OutOfSteps;
                ok = inner == NotFound;
                if (ok)
                    pc = in.x;
                break;
            }
            case Inst::End:
                ok = pos == n;
                if (ok)
                    ++pc;
                break;
            case Inst::Succeed:
                return Found;
            }
            if (ok)
                continue;
            // Back to the latest alternative, undoing the registers set since.
            bool resumed = false;
            while (!stack.empty() && !resumed) {
                const Entry e = stack.back();
                stack.pop_back();
                if (e.pc < 0) {
                    registers[size_t(e.slot)] = e.value;
                } else {
                    pc = e.pc;
                    pos = e.value;
                    resumed = true;
                }
            }
            if (!resumed)
                return NotFound;
        }
    }

private:
    const std::vector<Inst>& program_;
    const QString& text_;
    int budget_ = PatternRegExp::kStepBudget;
};

// True when the character at index is escaped by an odd run of backslashes before it.
bool escaped(const QString& text, qsizetype index)
{
    qsizetype count = 0;
    while (index - count - 1 >= 0 && text[index - count - 1] == u'\\')
        ++count;
    return count % 2 == 1;
}

} // namespace

bool PatternRegExp::Parse(const QString& expression)
{
    program_.clear();
    groups_ = 0;
    registers_ = 0;
    valid_ = false;
    qsizetype begin = 0;
    qsizetype end = expression.size();
    anchoredStart_ = end > 0 && expression[0] == u'^';
    if (anchoredStart_)
        ++begin;
    const bool anchoredEnd = end > begin && expression[end - 1] == u'$' && !escaped(expression, end - 1);
    if (anchoredEnd)
        --end;

    Node root;
    Parser parser(expression, begin, end);
    if (!parser.parse(root))
        return false;
    groups_ = parser.groups();
    Compiler compiler(program_, 2 * groups_);
    compiler.compileNode(root);
    if (anchoredEnd) {
        Inst i;
        i.op = Inst::End;
        program_.push_back(std::move(i));
    }
    program_.emplace_back(); // Succeed
    registers_ = compiler.slotsUsed();
    valid_ = true;
    return true;
}

PatternRegExp::Result PatternRegExp::Match(const QString& text, std::vector<Group>* groups) const
{
    if (!valid_)
        return Result::NoMatch;
    Runner runner(program_, text);
    const qsizetype lastStart = anchoredStart_ ? 0 : text.size();
    for (qsizetype start = 0; start <= lastStart; ++start) {
        std::vector<qsizetype> registers(size_t(registers_), -1);
        const RunResult r = runner.run(0, start, registers);
        if (r == OutOfSteps)
            return Result::TooComplex;
        if (r == NotFound)
            continue;
        if (groups) {
            groups->assign(size_t(groups_), Group{});
            for (int g = 0; g < groups_; ++g) {
                const qsizetype s = registers[size_t(2 * g)];
                const qsizetype e = registers[size_t(2 * g + 1)];
                if (s >= 0 && e >= s)
                    (*groups)[size_t(g)] = Group{s, e};
            }
        }
        return Result::Match;
    }
    return Result::NoMatch;
}
