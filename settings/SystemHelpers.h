// Helpers that reach outside the process: opening web pages, running the user's commands,
// port knocking before registration, and the internet connectivity test.
#pragma once

#include <QString>
#include <QStringList>

/// Opens an http or https address in the user's browser. Other schemes, and texts that are not
/// a URL with a host, are refused (and logged without the address, which may hold credentials).
void OpenURL(const QString& address);

/// Splits a command text by the Windows command-line rules (blanks separate, double quotes
/// group, backslashes before a quote escape it) into the program and its arguments. A command
/// whose program comes out empty shows "Wrong command: " with the command and gives false.
bool SplitCommandLine(const QString& command, QString& program, QStringList& arguments);

/// Runs a user-configured command, never through a shell. A command without a double quote is
/// the program path as a whole, blanks included; one with quotes is split by SplitCommandLine.
/// A non-empty `parameter` (text from the remote party, such as a caller's number) is passed as
/// exactly one more argument, unchanged. Unless `noWait`, waits up to 10 seconds for the
/// program to end; one that runs longer is left running and collected when it ends.
void RunCommand(const QString& command, const QString& parameter, bool noWait);

/// Sends the knocking datagrams ("knock" and a zero byte) to `host`, one per valid port of the
/// comma-separated `ports`, in order, sleeping 200 ms after each. Blocks the caller for the
/// host lookup and the pauses. An empty list or host, or a failed lookup, sends nothing.
void PortKnock(const QString& host, const QString& ports);

/// Knocks as above at `portKnockerPorts` of the settings: at `portKnockerHost` when it is set,
/// else at the current account's server without its port. Called before registering.
void PortKnock();

/// Whether the internet is reachable (NetworkManager, else a default route).
bool IsInternetConnected();
