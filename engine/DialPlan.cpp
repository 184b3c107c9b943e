// The dial plan: rule translation and the rewriting of a number by the first matching rule.
#include "engine/DialPlan.h"

#include "engine/PatternRegExp.h"
#include "platform/Log.h"

#include <algorithm>

namespace {

bool isPlanEdge(QChar c)
{
    return c == u' ' || c == u'(' || c == u')';
}

QString trimPlan(const QString& plan)
{
    qsizetype begin = 0;
    qsizetype end = plan.size();
    while (begin < end && isPlanEdge(plan[begin]))
        ++begin;
    while (end > begin && isPlanEdge(plan[end - 1]))
        --end;
    return plan.mid(begin, end - begin);
}

// The number with each replacement in place of its group's text. A group that took no part
// in the match, or lies inside the text an earlier replacement took, keeps its text.
QString rewrite(const QString& number, const QStringList& replacements,
                const std::vector<PatternRegExp::Group>& groups)
{
    QString out;
    qsizetype pos = 0;
    const size_t count = std::min(size_t(replacements.size()), groups.size());
    for (size_t k = 0; k < count; ++k) {
        const PatternRegExp::Group& g = groups[k];
        if (g.start < pos)
            continue;
        out += QStringView(number).mid(pos, g.start - pos);
        out += replacements[qsizetype(k)];
        pos = g.end;
    }
    out += QStringView(number).mid(pos);
    return out;
}

} // namespace

DialRule TranslateDialRule(const QString& rule)
{
    DialRule result;
    QString body;
    qsizetype i = 0;
    while (i < rule.size()) {
        if (rule[i] != u'<') {
            body += rule[i++];
            continue;
        }
        const qsizetype close = rule.indexOf(u'>', i + 1);
        if (close < 0)
            break; // a tag left open at the end is dropped
        const QString tag = rule.mid(i + 1, close - i - 1);
        const qsizetype colon = tag.indexOf(u':');
        if (colon >= 0) {
            body += u'{' + tag.left(colon) + u'}';
            result.replacements.append(tag.mid(colon + 1));
        } else {
            body += tag;
        }
        i = close + 1;
    }
    body.replace(u'.', u'*');
    body.replace(u'x', u'.');
    body.replace(u'X', u'.');
    result.expression = u'^' + body + u'$';
    return result;
}

QString ApplyDialPlan(const QString& plan, const QString& number)
{
    const QStringList rules = trimPlan(plan).split(u'|', Qt::SkipEmptyParts);
    for (const QString& rule : rules) {
        const DialRule translated = TranslateDialRule(rule);
        PatternRegExp expression;
        if (!expression.Parse(translated.expression)) {
            Log::write(3, "global", u"Dial plan rule skipped, it does not parse: "_qs + rule);
            continue;
        }
        std::vector<PatternRegExp::Group> groups;
        const PatternRegExp::Result r = expression.Match(number, &groups);
        if (r == PatternRegExp::Result::TooComplex)
            Log::write(3, "global", u"Dial plan rule skipped, matching takes too long: "_qs + rule);
        if (r != PatternRegExp::Result::Match)
            continue;
        return translated.replacements.isEmpty() ? number : rewrite(number, translated.replacements, groups);
    }
    return {};
}
