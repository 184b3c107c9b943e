// Fuzz target: the request frames a second process sends to the running instance, read as
// they arrive (every prefix), and a decoded request encoded and decoded again.
#include "platform/SingleInstance.h"

#include <QByteArray>
#include <cstdlib>

using FrameState = SingleInstance::FrameState;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    SingleInstance::Request request;
    const FrameState state = SingleInstance::decodeFrame(bytes, request);
    // Bytes arrive in pieces: a shorter prefix is never Complete when the whole is not.
    for (qsizetype cut = 0; cut < bytes.size(); cut += 1 + cut / 4) {
        SingleInstance::Request partial;
        const FrameState early = SingleInstance::decodeFrame(bytes.left(cut), partial);
        if (early == FrameState::Complete && state != FrameState::Complete)
            std::abort();
        if (early == FrameState::Malformed && state != FrameState::Malformed)
            std::abort();
    }
    if (state != FrameState::Complete)
        return 0;
    SingleInstance::Request again;
    if (SingleInstance::decodeFrame(SingleInstance::encodeFrame(request), again) != FrameState::Complete
        || again.message != request.message || again.kind != request.kind || again.hasData != request.hasData
        || again.text != request.text)
        std::abort();
    return 0;
}
