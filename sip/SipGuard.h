// SipGuard: what a SIP message must look like before the stack's parser may see it. The
// library crashes or stalls on some messages that a single peer can send (very long names
// and user parts, folded or nameless header lines, a Content-Length past the datagram, XML
// bodies it parses with a schema it cannot survive); these checks refuse them. The limits
// let every real message through: they sit far above what phones and proxies send.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sip::guard {

struct Limits {
    static constexpr std::size_t startLine = 1024;     ///< request or status line
    static constexpr std::size_t headerLine = 1024;    ///< one header line
    static constexpr std::size_t authHeaderLine = 4096; ///< Authorization and its kin
    static constexpr std::size_t uriPart = 256;        ///< user or host part of one URI
    static constexpr std::size_t headerLines = 200;
    static constexpr std::size_t headerBytes = 32 * 1024;
    static constexpr std::size_t bodyBytes = 64 * 1024;
};

enum class Verdict {
    Pass,
    Reject,       ///< malformed or beyond a limit: dropped (datagram) or connection closed (stream)
    Unsupported,  ///< well-formed, but its body is of a kind the stack must not parse (415)
};

struct Result {
    Verdict verdict = Verdict::Pass;
    const char* reason = "";  ///< static text for the log, empty on Pass
};

/// True when the bytes start like a SIP request or response (after keep-alive line ends).
/// Anything else (STUN, TLS records, HTTP, DNS) is not the guard's business.
bool looksLikeSip(std::string_view bytes);

/// Checks one whole datagram that looksLikeSip.
Result checkDatagram(std::string_view datagram);

/// Checks a byte stream (one TCP connection) as it arrives, message after message. A stream
/// that does not start like SIP is passed untouched for good.
class StreamChecker
{
public:
    /// The next bytes of the connection. A result other than Pass means the connection must
    /// go: the bytes of the refused message never reach the stack.
    Result feed(std::string_view chunk);

private:
    enum class State { Unknown, Between, Head, Body, Other, Broken };
    Result fail(Result result);

    State state = State::Unknown;
    std::string head;       // the head of the current message, or the first bytes while Unknown
    std::string body;       // kept only when the body must be looked into
    std::size_t bodyLeft = 0;
    bool inspectBody = false;
};

/// "SIP/2.0 415 Unsupported Media Type" for a request, with its Via, From, To, Call-ID and
/// CSeq; empty when it is not a request that may be answered (an ACK, headers missing).
std::string unsupportedResponse(std::string_view request);

} // namespace sip::guard
