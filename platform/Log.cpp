// Log: one process-wide sink for the program's own log lines. Lines written before the first
// sink is installed (start-up runs before the log file is open) are held and handed to it.
#include "platform/Log.h"

#include <vector>

namespace {

struct HeldLine {
    int level;
    const char* sender;
    QString text;
};

constexpr size_t kMaxHeldLines = 200;

struct LogState {
    Log::Sink sink;
    bool sinkEverSet = false;
    std::vector<HeldLine> held;
};

LogState& state()
{
    static LogState s;
    return s;
}

} // namespace

void Log::setSink(Sink s)
{
    LogState& st = state();
    st.sink = std::move(s);
    if (!st.sinkEverSet) {
        st.sinkEverSet = true;
        if (st.sink)
            for (const HeldLine& line : st.held)
                st.sink(line.level, line.sender, line.text);
        st.held.clear();
        st.held.shrink_to_fit();
    }
}

void Log::write(int level, const char* sender, const QString& text)
{
    LogState& st = state();
    if (st.sink)
        st.sink(level, sender, text);
    else if (!st.sinkEverSet && st.held.size() < kMaxHeldLines)
        st.held.push_back({level, sender, text});
}
