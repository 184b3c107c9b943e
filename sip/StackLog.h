// The process's one log file: the stack's lines and the program's own (platform/Log.h) go
// into it, with secrets (passwords, SRTP keys, digest responses) masked.
#pragma once

#include <QString>

namespace sip::StackLog {

/// Routes the stack's and the program's log lines into path (empty: nowhere, and nothing on
/// the terminal either). level: 1 errors .. 6 every detail.
void open(const QString& path, int level);
void close();

/// Takes the stack's output again (a new core resets the handler to the terminal).
void attach();

/// A password the log must never show; masked wherever it appears (from 4 characters up).
void addSecret(const QString& secret);

/// The line with every secret the masking knows of replaced.
QString redact(const QString& line);

/// True when the stack said in the last minute that the name `host` did not resolve. The
/// library reports a failed lookup and a refused connection alike ("IO error"); only its log
/// tells them apart.
bool resolutionFailed(const QString& host);

} // namespace sip::StackLog
