// The checks a SIP message passes before the stack parses it: real messages pass, whatever the
// chunks a stream brings them in; refused ones are refused in any chunking.
#include "sip/SipGuard.h"

#include <gtest/gtest.h>

#include <string>

using namespace sip::guard;

namespace {

// The method goes into both the request line and CSeq, which have to agree. extra is placed
// directly before Content-Length, so it must bring its own CRLF after the last header. The length
// is counted from body: "hello" gives "Content-Length: 5".
std::string Request(const std::string& extra, const std::string& body = {}, const std::string& method = "INVITE")
{
    return method + " sip:100@127.0.0.1:5060 SIP/2.0\r\n"
                    "Via: SIP/2.0/TCP 127.0.0.1:9;branch=z9hG4bK1\r\n"
                    "From: \"Alice\" <sip:alice@127.0.0.1>;tag=1\r\nTo: <sip:100@127.0.0.1>\r\n"
                    "Call-ID: c1@x\r\nCSeq: 1 " + method + "\r\nMax-Forwards: 70\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kSdp = "v=0\r\no=a 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 9 RTP/AVP 0\r\n";

// The verdict of a stream that carries the bytes in chunks of `size`.
Verdict StreamVerdict(const std::string& bytes, std::size_t size)
{
    // One checker serves the whole stream, since it has to remember a half-received head or body
    // between chunks.
    StreamChecker checker;
    // size must not be 0, or the loop would never advance. The last chunk may be shorter, as
    // substr() stops at the end: 10 bytes in chunks of 7 are fed as 7 and 3.
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        const Result r = checker.feed(std::string_view(bytes).substr(at, size));
        if (r.verdict != Verdict::Pass)
            return r.verdict;
    }
    // Pass here means that no chunk was refused. It does not prove that the last message was
    // complete.
    return Verdict::Pass;
}

} // namespace

TEST(SipGuard, MessagesInEveryChunking)
{
    // A nonce of 1500 characters has to pass, while the display name of 2000 characters further
    // down is refused: length alone does not condemn a header.
    const std::string authorization = "Authorization: Digest username=\"bob\", realm=\"veskara.test\", nonce=\"" +
                                      std::string(1500, 'n') + "\", uri=\"sip:veskara.test\", response=\"abc\"\r\n";
    // Expected verdicts hold for the whole byte string, whatever the chunk size. A case with a NUL
    // must build its string with an explicit length, here 14, because the plain literal
    // constructor stops at the NUL.
    struct Case {
        const char* name;
        std::string bytes;
        Verdict verdict;
    } cases[] = {
        {"INVITE with SDP", Request("Content-Type: application/sdp\r\n", kSdp), Verdict::Pass},
        {"two messages and keep-alives", "\r\n\r\n" + Request("") + "\r\n" + Request("", "hello", "MESSAGE"), Verdict::Pass},
        {"a response", "SIP/2.0 200 OK\r\nVia: SIP/2.0/TCP 1.2.3.4\r\nContent-Length: 0\r\n\r\n", Verdict::Pass},
        {"long digest answer", Request(authorization), Verdict::Pass},
        {"compact Content-Length", "OPTIONS sip:a@b SIP/2.0\r\nl: 3\r\n\r\nabc", Verdict::Pass},
        {"LF-only line ends", "OPTIONS sip:a@b SIP/2.0\nContent-Length: 0\n\n", Verdict::Pass},
        {"folded header", Request("Subject: one\r\n two\r\n"), Verdict::Reject},
        {"header without a name", Request(": value\r\n"), Verdict::Reject},
        {"line without a colon", Request("Subject value\r\n"), Verdict::Reject},
        {"long display name", Request("P-Asserted-Identity: \"" + std::string(2000, 'A') + "\" <sip:a@b>\r\n"), Verdict::Reject},
        {"long user part", Request("Refer-To: <sip:" + std::string(300, '1') + "@b>\r\n"), Verdict::Reject},
        {"long host part", Request("Contact: <sip:a@" + std::string(300, 'h') + ">\r\n"), Verdict::Reject},
        {"1000 Via headers", [] {
             // The headers are well formed one by one, 42 to 44 bytes long. Only their number, or
             // the roughly 44 kB they add up to, gives a reason to refuse them.
             std::string vias;
             for (int i = 0; i < 1000; ++i)
                 vias += "Via: SIP/2.0/TCP 1.2.3.4;branch=z9hG4bK" + std::to_string(i) + "\r\n";
             return Request(vias);
         }(), Verdict::Reject},
        {"NUL in the head", Request(std::string("Subject: a\0b\r\n", 14)), Verdict::Reject},
        {"negative length", "OPTIONS sip:a@b SIP/2.0\r\nContent-Length: -5\r\n\r\n", Verdict::Reject},
        {"two lengths", "OPTIONS sip:a@b SIP/2.0\r\nContent-Length: 1\r\nl: 2\r\n\r\nab", Verdict::Reject},
        {"body of 1 MiB", "MESSAGE sip:a@b SIP/2.0\r\nContent-Length: 1048576\r\n\r\n" + std::string(1 << 20, 'x'), Verdict::Reject},
        {"no length on a stream", "OPTIONS sip:a@b SIP/2.0\r\nVia: x\r\n\r\n", Verdict::Reject},
        {"typing notice", Request("Content-Type: Application/IM-IsComposing+XML\r\n", "<isComposing/>", "MESSAGE"), Verdict::Unsupported},
        {"typing notice in CPIM",
         Request("Content-Type: message/cpim\r\n", "From: a\r\n\r\nContent-Type: application/im-iscomposing+xml\r\n\r\n<x/>", "MESSAGE"),
         Verdict::Unsupported},
        {"garbage after a message", Request("") + "\x01\x02garbage", Verdict::Reject},
    };
    for (const Case& c : cases) {
        // Names the failing case in the output, as the expectation below is shared by all of them.
        SCOPED_TRACE(c.name);
        // Size 1 cuts between any two bytes, so also inside a CRLF or a header name; 2, 7, 64 and
        // 1000 shift the cuts; the last size feeds everything at once. No case is empty, so that
        // last size is never 0.
        for (std::size_t size : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(64), std::size_t(1000), c.bytes.size()})
            EXPECT_EQ(StreamVerdict(c.bytes, size), c.verdict) << "chunks of " << size;
    }
}

TEST(SipGuard, StreamsThatAreNotSipPassUntouched)
{
    // The first string contains a NUL byte, hence its explicit length of 6. The HTTP response
    // tests that a status line alone is not taken for SIP.
    for (const std::string& bytes : {std::string("\x16\x03\x01\x02\x00\x01", 6), std::string("HTTP/1.1 200 OK\r\n\r\n{}"),
                                     std::string("GET / HTTP/1.1\r\n\r\n")}) {
        StreamChecker checker;
        EXPECT_EQ(checker.feed(bytes).verdict, Verdict::Pass);
        // The NULs would be refused in a SIP head. They pass because the first chunk has already
        // settled that this stream is not SIP, and that decision must last for later chunks.
        EXPECT_EQ(checker.feed(std::string(100000, '\0')).verdict, Verdict::Pass);
    }
}

TEST(SipGuard, Datagrams)
{
    // Line ends before the request line are skipped, but at least a start line must follow: the
    // bare line ends below are a keep-alive, not a message.
    EXPECT_TRUE(looksLikeSip("\r\nOPTIONS sip:a@b SIP/2.0\r\n"));
    EXPECT_TRUE(looksLikeSip("SIP/2.0 180 Ringing\r\n"));
    // The data begins with a NUL, so without the length of 8 the string would be empty and the
    // check would say nothing about STUN.
    EXPECT_FALSE(looksLikeSip(std::string("\x00\x01\x00\x08\x21\x12\xa4\x42", 8)));  // STUN
    EXPECT_FALSE(looksLikeSip("\r\n\r\n"));

    EXPECT_EQ(checkDatagram(Request("Content-Type: application/sdp\r\n", kSdp)).verdict, Verdict::Pass);
    // No Content-Length: the body is the rest of the datagram.
    EXPECT_EQ(checkDatagram("MESSAGE sip:a@b SIP/2.0\r\nContent-Type: text/plain\r\n\r\nhi").verdict, Verdict::Pass);
    // A stream could still deliver the 5000 bytes, but a datagram is complete when it arrives, so
    // a length beyond its end is refused.
    EXPECT_EQ(checkDatagram("OPTIONS sip:a@b SIP/2.0\r\nContent-Length: 5000\r\n\r\n").verdict, Verdict::Reject);
    // The empty line that ends the head is absent. On a stream this would only mean waiting for
    // more.
    EXPECT_EQ(checkDatagram("OPTIONS sip:a@b SIP/2.0\r\nContent-Length: 0\r\n").verdict, Verdict::Reject);
    EXPECT_EQ(checkDatagram(Request("Subject: " + std::string(2000, 's') + "\r\n")).verdict, Verdict::Reject);
}

TEST(SipGuard, UnsupportedResponseCopiesTheTransactionHeaders)
{
    const std::string answer = unsupportedResponse(Request("Content-Type: application/im-iscomposing+xml\r\n", "<x/>", "MESSAGE"));
    // rfind() with position 0 can match only at the start, so the status line has to be the first
    // thing in the answer.
    EXPECT_EQ(answer.rfind("SIP/2.0 415 Unsupported Media Type\r\n", 0), 0u) << answer;
    // The sender matches the answer to its request by these headers, so they must come back
    // unchanged. The last entry includes the empty line, which shows that the head ends there with
    // a length of 0.
    for (const char* line : {"Via: SIP/2.0/TCP 127.0.0.1:9;branch=z9hG4bK1\r\n", "From: \"Alice\" <sip:alice@127.0.0.1>;tag=1\r\n",
                             "To: <sip:100@127.0.0.1>\r\n", "Call-ID: c1@x\r\n", "CSeq: 1 MESSAGE\r\n", "Content-Length: 0\r\n\r\n"})
        EXPECT_NE(answer.find(line), std::string::npos) << line;
    // SIP allows no response to an ACK, nor to a response as on the next line. An empty string
    // tells the caller to send nothing.
    EXPECT_TRUE(unsupportedResponse("ACK sip:a@b SIP/2.0\r\nVia: x\r\nContent-Length: 0\r\n\r\n").empty());
    EXPECT_TRUE(unsupportedResponse("SIP/2.0 200 OK\r\nVia: x\r\n\r\n").empty());
}
