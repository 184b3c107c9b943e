// What the program's own code asks of an open HID device beyond the hidapi functions: its
// parsed report descriptor (kept while it is open) and writing a report with a time-out
// from another thread.
#pragma once

#include "platform/hid/HidApi.h"
#include "platform/hid/ReportDescriptor.h"

#include <string>

namespace hid {

/// The descriptor of an open device; null for null.
const ReportDescriptor* descriptorOf(hid_device* dev);
/// Capabilities of the device's first top-level collection.
Caps capsOf(hid_device* dev);

/// A descriptor of its own for the device's node (closed by the caller), for a writer thread
/// that must not share the record; -1 when it cannot be had.
int duplicateNode(hid_device* dev);
/// Writes one report to a node, waiting at most timeoutMs for it to take the report.
/// @return bytes written, or -1 with the reason in *error
int writeNode(int fd, const unsigned char* data, size_t length, int timeoutMs, std::string* error);

/// Stores a failure as the device's error text (as hid_error gives it).
void recordError(hid_device* dev, const std::string& text);

} // namespace hid
