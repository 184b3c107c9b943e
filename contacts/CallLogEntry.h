// One call of the call log, as listed and as stored under its key of the section "Calls".
#pragma once

#include <QString>

struct CallLogEntry {
    enum Type { Outgoing = 0, Incoming = 1, Missed = 2 };

    int key = 0;          ///< 0 to 999 in the ring of the section "Calls"
    QString sipCallId;    ///< of the call that made it; kept in memory only
    QString name;
    QString number;       ///< empty marks a deleted entry
    int type = Outgoing;  ///< also the icon
    qint64 time = 0;      ///< start, seconds since 1970 UTC
    int duration = 0;     ///< seconds, 0 until known
    QString info;         ///< how the call ended
};
