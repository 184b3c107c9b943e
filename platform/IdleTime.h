// IdleTime: when the user last used keyboard or mouse, from the desktop's screen saver
// service (org.freedesktop.ScreenSaver or GNOME's idle monitor) or logind's idle hint.
// Without any of them there is no answer and the user never counts as away.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class IdleTime
{
public:
    IdleTime();

    /// Milliseconds since 1970 of the last input, stable while no input comes (readings a
    /// second apart give the same value); no value when no source answers.
    std::optional<qint64> lastInputTime();

    /// Milliseconds since the last input; no value when no source answers.
    std::optional<qint64> idleMs();

private:
    enum class Source { Unknown, ScreenSaver, Mutter, Logind, None };
    std::optional<qint64> read(Source source);

    Source source = Source::Unknown;
    qint64 lastValue = 0;
};
