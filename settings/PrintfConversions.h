// The printf conversions of a text, to tell whether a translation reads the same arguments.
#pragma once

#include <QString>

/// One token per conversion, in order, each followed by ",": the position ("2$"), "*" and ".*"
/// for a width or precision read from the arguments, the length and the letter ("%-5ls and
/// %d%%" gives "ls,d,"). "%%" is no conversion; a "%" that starts none gives "?".
QString PrintfConversions(const QString& text);
