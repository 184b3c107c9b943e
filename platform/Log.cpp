// Log: one process-wide sink for the program's own log lines.
#include "platform/Log.h"

namespace {
Log::Sink& sink()
{
    static Log::Sink s;
    return s;
}
} // namespace

void Log::setSink(Sink s)
{
    sink() = std::move(s);
}

void Log::write(int level, const char* sender, const QString& text)
{
    if (const Sink& s = sink())
        s(level, sender, text);
}
