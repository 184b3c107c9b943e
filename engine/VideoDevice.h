// The capture device lookup by name that calls, the settings and the preview share.
#pragma once

#include <QString>

namespace sip {
class Stack;
}

/// The stack's index of the camera named name exactly, or, for an empty name, of the one
/// the `videoCaptureDevice` setting names; -1 (the default camera) when none matches.
/// Only devices that capture and offer a format count; at most the first 16 are looked at.
int FindVideoDevice(const QString& name, const sip::Stack& stack);
/// The same on the program's stack.
int FindVideoDevice(const QString& name);
