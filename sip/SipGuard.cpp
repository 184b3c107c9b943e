// SipGuard: the checks, on bytes only (no allocation beyond the stream's own buffers).
#include "sip/SipGuard.h"

#include <array>
#include <cctype>
#include <optional>

namespace sip::guard {
namespace {

// Checks SIP messages as raw bytes, by shape and size, before they are parsed. Datagrams and
// streams share the same steps: headEnd finds the empty line, checkHead walks the start line and
// headers, and checkBody searches wrapped bodies for the refused types. checkDatagram runs them
// once over a complete packet, while StreamChecker::feed gathers a head across chunks and then
// counts the body down by its Content-Length to find where the next message begins. A stream that
// fails stays Broken, and one that does not start like SIP stays Other. unsupportedResponse builds
// a 415 answer out of the request's own headers.
constexpr std::string_view kSipVersion = "SIP/2.0";

// Bodies the library reads with a schema parser that ends the process on a body outside its
// schema. The phone uses none of them (typing notices, delivery reports, conference events,
// resource lists), so they are answered 415 before the library sees them.
constexpr std::array<std::string_view, 6> kSchemaBodies = {
    "application/im-iscomposing+xml", "message/imdn+xml",     "application/imdn+xml",
    "application/conference-info+xml", "application/resource-lists+xml", "application/rlmi+xml",
};

char lower(char c)
{
    // std::tolower is undefined for negative values other than EOF, so a byte above 127 must
    // become unsigned before the call.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // Equal sizes are what make b[i] valid in the loop below.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// Returns the first match at or after from, or npos. A from too close to the end leaves the loop
// without a pass, so callers may step on with at + 1 without checking the range.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from = 0)
{
    if (needle.empty() || text.size() < needle.size())
        return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
        if (equalsNoCase(text.substr(i, needle.size()), needle))
            return i;
    return std::string_view::npos;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// RFC 3261 token characters.
bool isTokenChar(char c)
{
    if (std::isalnum(static_cast<unsigned char>(c)))
        return true;
    switch (c) {
    case '-': case '.': case '!': case '%': case '*': case '_': case '+': case '`': case '\'': case '~':
        return true;
    default:
        return false;
    }
}

std::size_t skipLineEnds(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size() && (bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return i;
}

// NeedMore means the bytes so far could still become SIP. The stream checker waits for more on it,
// while looksLikeSip counts it as not SIP.
enum class Shape { Sip, Other, NeedMore };

// Decides from the first bytes (line ends skipped) whether a message starts here.
Shape shapeOf(std::string_view bytes)
{
    if (bytes.empty())
        return Shape::NeedMore;
    // Only as many characters as have arrived are compared, so "SIP" stays undecided, while "SU"
    // already differs from "SI" and goes on to the request test.
    const std::string_view version = kSipVersion.substr(0, std::min(bytes.size(), kSipVersion.size()));
    if (bytes.substr(0, version.size()) == version)
        return bytes.size() > kSipVersion.size() ? (bytes[kSipVersion.size()] == ' ' ? Shape::Sip : Shape::Other)
                                                 : Shape::NeedMore;
    // A request: a method token, one space, then a URI with a scheme.
    std::size_t i = 0;
    while (i < bytes.size() && i < 32 && isTokenChar(bytes[i]))
        ++i;
    // Everything so far is token characters, so the method may go on in the next bytes, unless it
    // has already filled the 32 that are read.
    if (i == bytes.size())
        return i < 32 ? Shape::NeedMore : Shape::Other;
    if (i == 0 || bytes[i] != ' ')
        return Shape::Other;
    std::size_t j = i + 1;
    // Reads at most nine letters as the scheme. In "INVITE sip:bob", i is 6 and j runs from 7 to
    // 10, where the colon gives Sip. In "GET / HTTP/1.1" the slash stops j at i + 1, which gives
    // Other.
    while (j < bytes.size() && j < i + 10 && std::isalpha(static_cast<unsigned char>(bytes[j])))
        ++j;
    if (j == bytes.size())
        return Shape::NeedMore;
    return j > i + 1 && bytes[j] == ':' ? Shape::Sip : Shape::Other;
}

// The user (or host) part of every sip:, sips: and tel: URI on the line stays within bounds:
// the library's URI parser slows down steeply with its length.
bool uriPartsWithinLimit(std::string_view line)
{
    for (std::string_view scheme : {std::string_view("sip:"), std::string_view("sips:"), std::string_view("tel:")}) {
        // Searches the whole line again from one past each match, so a header that lists several
        // URIs has each of them measured.
        for (std::size_t at = findNoCase(line, scheme); at != std::string_view::npos;
             at = findNoCase(line, scheme, at + 1)) {
            std::size_t run = 0;
            for (std::size_t i = at + scheme.size(); i < line.size(); ++i) {
                const char c = line[i];
                if (c == '@' || c == ';' || c == '>' || c == '?' || c == ',' || c == ' ' || c == '\t' || c == '"')
                    break;
                ++run;
            }
            if (run > Limits::uriPart)
                return false;
            // After the '@', the host part gets the same bound.
            const std::size_t end = at + scheme.size() + run;
            if (end < line.size() && line[end] == '@') {
                std::size_t host = 0;
                for (std::size_t i = end + 1; i < line.size(); ++i) {
                    const char c = line[i];
                    if (c == ';' || c == '>' || c == '?' || c == ',' || c == ' ' || c == '\t' || c == '"')
                        break;
                    ++host;
                }
                if (host > Limits::uriPart)
                    return false;
            }
        }
    }
    return true;
}

bool isAuthHeader(std::string_view name)
{
    return equalsNoCase(name, "Authorization") || equalsNoCase(name, "Proxy-Authorization")
           || equalsNoCase(name, "WWW-Authenticate") || equalsNoCase(name, "Proxy-Authenticate")
           || equalsNoCase(name, "Authentication-Info");
}

// The next line of `rest` without its line end; `rest` moves past it.
std::string_view takeLine(std::string_view& rest)
{
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// contentLength is optional so that a missing header differs from a length of 0: a datagram may
// omit it, a stream may not.
struct HeadInfo {
    Result result;
    std::optional<std::size_t> contentLength;
    bool inspectBody = false;  // a wrapper whose parts may hold a schema body
    bool request = false;
};

Result reject(const char* reason)
{
    return {Verdict::Reject, reason};
}

// The message head: start line and header lines, up to (not including) the empty line.
HeadInfo checkHead(std::string_view head)
{
    HeadInfo info;
    if (head.find('\0') != std::string_view::npos) {
        info.result = reject("NUL byte in the head");
        return info;
    }
    std::size_t lines = 0;
    bool first = true;
    while (!head.empty()) {
        const std::string_view line = takeLine(head);
        // takeLine has already removed the CR of a normal line end, so one found here stands
        // inside the line, where another parser might see a line break.
        if (line.find('\r') != std::string_view::npos) {
            info.result = reject("bare CR in a line");
            return info;
        }
        if (first) {
            first = false;
            if (line.size() > Limits::startLine) {
                info.result = reject("start line too long");
                return info;
            }
            info.request = line.substr(0, kSipVersion.size()) != kSipVersion;
            if (!uriPartsWithinLimit(line)) {
                info.result = reject("URI part too long");
                return info;
            }
            continue;
        }
        if (line.empty())
            break;
        // The start line is not counted, so 200 header lines pass and the 201st is refused.
        if (++lines > Limits::headerLines) {
            info.result = reject("too many header lines");
            return info;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            info.result = reject("folded header line");
            return info;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            info.result = reject("header line without a colon");
            return info;
        }
        // Trimming accepts blanks before the colon, as in "Via : value". Blanks inside the name
        // remain and fail the token check below.
        const std::string_view name = trim(line.substr(0, colon));
        if (name.empty()) {
            info.result = reject("header line without a name");
            return info;
        }
        for (char c : name)
            if (!isTokenChar(c)) {
                info.result = reject("bad character in a header name");
                return info;
            }
        if (line.size() > (isAuthHeader(name) ? Limits::authHeaderLine : Limits::headerLine)) {
            info.result = reject("header line too long");
            return info;
        }
        if (!uriPartsWithinLimit(line)) {
            info.result = reject("URI part too long");
            return info;
        }
        const std::string_view value = trim(line.substr(colon + 1));
        if (equalsNoCase(name, "Content-Length") || equalsNoCase(name, "l")) {
            // Nine digits give at most 999999999, which fits a 32-bit size_t, so the sum below
            // cannot overflow. The digits are counted as written, leading zeros included.
            if (value.empty() || value.size() > 9) {
                info.result = reject("bad Content-Length");
                return info;
            }
            std::size_t length = 0;
            for (char c : value) {
                if (c < '0' || c > '9') {
                    info.result = reject("bad Content-Length");
                    return info;
                }
                // Builds the number digit by digit: "42" gives 4, then 4 * 10 + 2 = 42.
                length = length * 10 + std::size_t(c - '0');
            }
            // Repeating the same length is accepted. Two different ones would leave the end of the
            // body open to two readings.
            if (info.contentLength && *info.contentLength != length) {
                info.result = reject("two different Content-Length values");
                return info;
            }
            if (length > Limits::bodyBytes) {
                info.result = reject("body too large");
                return info;
            }
            info.contentLength = length;
        } else if (equalsNoCase(name, "Content-Type") || equalsNoCase(name, "c")) {
            // Drops parameters before the comparison, so "multipart/mixed;boundary=x" is compared
            // as "multipart/mixed". Without a semicolon, find returns npos and the whole value is
            // kept.
            const std::string_view type = trim(value.substr(0, value.find(';')));
            for (std::string_view denied : kSchemaBodies)
                if (equalsNoCase(type, denied))
                    info.result = {Verdict::Unsupported, "body the stack cannot parse safely"};
            if (equalsNoCase(type, "message/cpim") || startsWithNoCase(type, "multipart/"))
                info.inspectBody = true;
        }
    }
    return info;
}

// Looks for the type names as plain text anywhere in the body, without splitting it into parts, so
// the nesting depth of a part makes no difference.
Result checkBody(std::string_view body)
{
    for (std::string_view denied : kSchemaBodies)
        if (findNoCase(body, denied) != std::string_view::npos)
            return {Verdict::Unsupported, "wrapped body the stack cannot parse safely"};
    return {};
}

// Where the head ends: the position after its empty line, and where the empty line begins.
std::optional<std::pair<std::size_t, std::size_t>> headEnd(std::string_view bytes)
{
    // Accepts LF as well as CRLF line ends, also mixed. For "A\r\n\r\nB" the first LF is at 2, so
    // the result is 5, where the body starts, and 3, where the empty line starts. The head cut at
    // the second value keeps its last line end.
    for (std::size_t i = bytes.find('\n'); i != std::string_view::npos; i = bytes.find('\n', i + 1)) {
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
            return std::pair{i + 2, i + 1};
        if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n')
            return std::pair{i + 3, i + 1};
    }
    return std::nullopt;
}

std::string_view headerValue(std::string_view message, std::string_view longName, std::string_view shortName)
{
    std::string_view rest = message;
    bool first = true;
    while (!rest.empty()) {
        const std::string_view line = takeLine(rest);
        if (first) {
            first = false;
            continue;
        }
        if (line.empty())
            break;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = trim(line.substr(0, colon));
        if (equalsNoCase(name, longName) || equalsNoCase(name, shortName))
            return trim(line.substr(colon + 1));
    }
    return {};
}

} // namespace

bool looksLikeSip(std::string_view bytes)
{
    return shapeOf(bytes.substr(skipLineEnds(bytes))) == Shape::Sip;
}

Result checkDatagram(std::string_view datagram)
{
    // Must remove the same leading line ends as looksLikeSip, otherwise a keep-alive CRLF pair in
    // front of the message would be taken for part of its head.
    datagram.remove_prefix(skipLineEnds(datagram));
    const auto end = headEnd(datagram);
    if (!end)
        return reject(datagram.size() > Limits::headerBytes ? "head too large" : "head without its end");
    if (end->first > Limits::headerBytes)
        return reject("head too large");
    const HeadInfo info = checkHead(datagram.substr(0, end->second));
    if (info.result.verdict != Verdict::Pass)
        return info.result;
    const std::string_view body = datagram.substr(end->first);
    // A length past the datagram would make the stack wait for the rest in later datagrams.
    if (info.contentLength && *info.contentLength > body.size())
        return reject("Content-Length past the end of the datagram");
    if (body.size() > Limits::bodyBytes)
        return reject("body too large");
    // Looks at the declared length when there is one, else at everything after the head. The check
    // above has made sure that the length lies within the body.
    if (info.inspectBody)
        return checkBody(body.substr(0, info.contentLength.value_or(body.size())));
    return {};
}

// Broken is final: no transition leads out of it, so later bytes are refused too. Clearing the
// buffers does not touch the result, whose reason points at static text.
Result StreamChecker::fail(Result result)
{
    state = State::Broken;
    head.clear();
    body.clear();
    return result;
}

// Runs the chunk through the states until it is used up. One chunk may end several messages or
// hold a fragment of one; what must outlast the call is kept in head, body and bodyLeft. Pass on
// an unfinished message means no objection so far.
Result StreamChecker::feed(std::string_view chunk)
{
    while (!chunk.empty()) {
        switch (state) {
        case State::Other:
            return {};
        case State::Broken:
            return reject("connection already refused");
        case State::Body: {
            // bodyLeft may be 0 here, when an empty body is followed by more bytes in the same
            // chunk. Then nothing is taken and the state moves straight on to Between.
            const std::size_t take = std::min(chunk.size(), bodyLeft);
            // The copy cannot outgrow Limits::bodyBytes, because checkHead refused any larger
            // Content-Length. Bodies that need no look are just counted.
            if (inspectBody)
                body.append(chunk.substr(0, take));
            bodyLeft -= take;
            chunk.remove_prefix(take);
            if (bodyLeft > 0)
                return {};
            if (inspectBody) {
                const Result verdict = checkBody(body);
                body.clear();
                if (verdict.verdict != Verdict::Pass)
                    return fail(verdict);
            }
            state = State::Between;
            continue;
        }
        case State::Unknown:
        case State::Between:
        case State::Head: {
            // Keep-alive line ends between messages pass as they are.
            if (state != State::Head && head.empty()) {
                chunk.remove_prefix(skipLineEnds(chunk));
                if (chunk.empty())
                    return {};
            }
            const std::string_view arrived = chunk;
            // head holds at most headerBytes when a round starts, since a longer one without an
            // end was refused, so the subtraction cannot wrap. The 4 extra bytes let the buffer go
            // past the limit, which is how an oversized head shows.
            const std::size_t take = std::min(chunk.size(), Limits::headerBytes + 4 - head.size());
            head.append(chunk.substr(0, take));
            chunk.remove_prefix(take);
            if (state != State::Head) {
                const Shape shape = shapeOf(head);
                if (shape == Shape::NeedMore && head.size() < 64)
                    return {};
                if (shape != Shape::Sip) {
                    // Only the first bytes of a connection may turn out to be another protocol.
                    // After a complete SIP message, foreign bytes mean that the message boundaries
                    // no longer hold.
                    if (state == State::Between)
                        return fail(reject("bytes between messages that start no message"));
                    state = State::Other;
                    head.clear();
                    return {};
                }
                state = State::Head;
            }
            const auto end = headEnd(head);
            if (!end) {
                if (head.size() > Limits::headerBytes)
                    return fail(reject("head too large"));
                continue;
            }
            if (end->first > Limits::headerBytes)
                return fail(reject("head too large"));
            const HeadInfo info = checkHead(std::string_view(head).substr(0, end->second));
            if (info.result.verdict != Verdict::Pass)
                return fail(info.result);
            // A stream message must say where it ends.
            if (!info.contentLength)
                return fail(reject("no Content-Length on a stream"));
            // The head ends inside what this round appended: the bytes after it are given back.
            const std::size_t beyond = head.size() - end->first;
            chunk = arrived.substr(take - beyond);
            head.clear();
            bodyLeft = *info.contentLength;
            inspectBody = info.inspectBody;
            state = State::Body;
            continue;
        }
        }
    }
    // A message of an empty body ends with its head.
    if (state == State::Body && bodyLeft == 0) {
        if (inspectBody) {
            const Result verdict = checkBody(body);
            body.clear();
            if (verdict.verdict != Verdict::Pass)
                return fail(verdict);
        }
        // The loop stops once the chunk is used up, so a head with Content-Length 0 at the very
        // end arrives here still in Body. Its message is closed now instead of at the next feed.
        state = State::Between;
    }
    return {};
}

std::string unsupportedResponse(std::string_view request)
{
    request.remove_prefix(skipLineEnds(request));
    // Responses are not answered in SIP, and neither is an ACK, so both give an empty string.
    if (request.substr(0, kSipVersion.size()) == kSipVersion || startsWithNoCase(request, "ACK "))
        return {};
    const auto end = headEnd(request);
    if (!end)
        return {};
    const std::string_view head = request.substr(0, end->second);
    struct Copied {
        std::string_view name, shortName;
    };
    std::string out = "SIP/2.0 415 Unsupported Media Type\r\n";
    for (const Copied& h : {Copied{"Via", "v"}, Copied{"From", "f"}, Copied{"To", "t"}, Copied{"Call-ID", "i"},
                            Copied{"CSeq", ""}}) {
        // CSeq has no short form. Passing its long name twice keeps an empty short name from
        // matching a header line that has no name.
        const std::string_view value = headerValue(head, h.name, h.shortName.empty() ? h.name : h.shortName);
        if (value.empty())
            return {};
        out.append(h.name).append(": ").append(value).append("\r\n");
    }
    out.append("Accept: text/plain, application/sdp\r\nContent-Length: 0\r\n\r\n");
    return out;
}

} // namespace sip::guard
