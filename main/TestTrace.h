// TestTrace: a test hook. When VESKARA_TEST_TRACE names a file, the main window appends one
// line per event that tests look for (shown, hidden, requests from another instance, the
// command line it received). Without the variable nothing is written.
#pragma once

#include <QString>

namespace TestTrace {

/// Appends `event` as one line. Callers keep secrets out of it.
void note(const QString& event);

} // namespace TestTrace
