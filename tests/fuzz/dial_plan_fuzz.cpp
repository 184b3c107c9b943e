// Fuzz target: the dial plan (a plan and a number, cut at a NUL) and the pattern matcher under
// it, with the plan taken as one expression too. Groups must lie inside the number.
#include "FuzzInput.h"
#include "engine/DialPlan.h"
#include "engine/PatternRegExp.h"
#include "platform/Log.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Log::setSink({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList texts = fuzz::Texts(data, size, 2);
    const QString& plan = texts[0];
    const QString& number = texts[1];
    (void)ApplyDialPlan(plan, number);
    (void)TranslateDialRule(plan);

    PatternRegExp expression;
    if (!expression.Parse(plan))
        return 0;
    std::vector<PatternRegExp::Group> groups;
    if (expression.Match(number, &groups) != PatternRegExp::Result::Match)
        return 0;
    if (groups.size() != size_t(expression.groupCount()))
        std::abort();
    for (const PatternRegExp::Group& g : groups) {
        if (g.start == -1)
            continue;
        if (g.start < 0 || g.start > g.end || g.end > number.size())
            std::abort();
    }
    return 0;
}
