// Fuzz target: the SIP address helpers on any text, and on the raw bytes as a counted string.
#include "FuzzInput.h"
#include "settings/SipAddress.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    SipAddressParts parts;
    ParseSipAddress(text, parts);
    SipAddressParts again;
    ParseSipAddress(FormatSipAddress(parts), again);
    (void)AddrSpec(text);
    (void)RemovePort(text);
    (void)RemovePort(parts.domain);
    (void)IsIPAddress(text);
    (void)IsPhoneNumber(text);
    (void)PjStrToString(reinterpret_cast<const char*>(data), qsizetype(size), true);
    (void)PjStrToString(reinterpret_cast<const char*>(data), qsizetype(size), false);
    if (size >= 5) {
        int seconds;
        std::memcpy(&seconds, data, sizeof seconds);
        (void)FormatDuration(seconds, data[4] & 1);
    }
    return 0;
}
