// The 101 keys of the section "Settings" and the rules of their kinds.
#include "settings/SettingsKeys.h"

#include <array>
#include <climits>

namespace {

using K = KeyKind;
using S = Settings;
// A key without a default is parsed from an empty text, and the outcome depends on its kind: Flag
// and FlagOne become false, FlagZero becomes true, Int and Dtmf become 0, Level becomes 100.
constexpr std::optional<QStringView> none = std::nullopt;

// Each row binds a stored name to a member of Settings. The kind must fit the member's type:
// QString for Text and Device, int for Int, Level and Dtmf, bool for the three flag kinds. A
// mismatch still compiles, but std::get then throws when the key is formatted or parsed. The array
// size must follow the number of rows: one row too many does not compile, while one too few leaves
// a last entry with an empty name and a null member pointer.
const std::array<SettingsKey, 101> kKeys{{
    {u"accountId", K::Int, none, &S::accountId},
    {u"singleMode", K::Flag, u"0", &S::singleMode},
    {u"ringingSound", K::Text, none, &S::ringingSound},
    {u"volumeRing", K::Level, none, &S::volumeRing},
    {u"audioRingDevice", K::Device, none, &S::audioRingDevice},
    {u"audioOutputDevice", K::Device, none, &S::audioOutputDevice},
    {u"audioInputDevice", K::Device, none, &S::audioInputDevice},
    {u"micAmplification", K::Flag, none, &S::micAmplification},
    {u"swLevelAdjustment", K::Flag, none, &S::swLevelAdjustment},
    {u"audioCodecs", K::Text, u"PCMA/8000/1 PCMU/8000/1", &S::audioCodecs},
    {u"VAD", K::Flag, none, &S::VAD},
    {u"EC", K::Flag, u"1", &S::EC},
    {u"forceCodec", K::Flag, none, &S::forceCodec},
    {u"opusStereo", K::Flag, none, &S::opusStereo},
    {u"disableMessaging", K::FlagOne, none, &S::disableMessaging},
    {u"disableVideo", K::FlagOne, none, &S::disableVideo},
    {u"videoCaptureDevice", K::Device, none, &S::videoCaptureDevice},
    {u"videoCodec", K::Text, none, &S::videoCodec},
    {u"videoH264", K::FlagZero, none, &S::videoH264},
    {u"videoH263", K::FlagZero, none, &S::videoH263},
    {u"videoVP8", K::FlagZero, none, &S::videoVP8},
    {u"videoBitrate", K::Int, none, &S::videoBitrate},
    {u"rport", K::FlagZero, none, &S::rport},
    {u"sourcePort", K::Int, none, &S::sourcePort},
    {u"rtpPortMin", K::Int, none, &S::rtpPortMin},
    {u"rtpPortMax", K::Int, none, &S::rtpPortMax},
    {u"dnsSrvNs", K::Text, none, &S::dnsSrvNs},
    {u"dnsSrv", K::FlagOne, none, &S::dnsSrv},
    {u"STUN", K::Text, none, &S::STUN},
    {u"enableSTUN", K::FlagOne, none, &S::enableSTUN},
    {u"recordingPath", K::Text, none, &S::recordingPath}, // default set by Init
    {u"recordingFormat", K::Text, none, &S::recordingFormat},
    {u"autoRecording", K::Flag, none, &S::autoRecording},
    {u"recordingButton", K::Flag, u"1", &S::recordingButton},
    {u"DTMFMethod", K::Dtmf, none, &S::DTMFMethod},
    {u"autoAnswer", K::Text, u"button", &S::autoAnswer},
    {u"autoAnswerDelay", K::Int, none, &S::autoAnswerDelay},
    {u"autoAnswerNumber", K::Text, none, &S::autoAnswerNumber},
    {u"forwarding", K::Text, none, &S::forwarding},
    {u"forwardingNumber", K::Text, none, &S::forwardingNumber},
    {u"forwardingDelay", K::Int, none, &S::forwardingDelay},
    {u"denyIncoming", K::Text, u"button", &S::denyIncoming},
    {u"usersDirectory", K::Text, none, &S::usersDirectory},
    {u"defaultAction", K::Text, none, &S::defaultAction},
    {u"enableMediaButtons", K::Flag, none, &S::enableMediaButtons},
    {u"headsetSupport", K::Flag, none, &S::headsetSupport},
    {u"localDTMF", K::Flag, u"1", &S::localDTMF},
    {u"enableLog", K::Flag, none, &S::enableLog},
    {u"bringToFrontOnIncoming", K::Flag, u"1", &S::bringToFrontOnIncoming},
    {u"enableLocalAccount", K::Flag, none, &S::enableLocalAccount},
    {u"randomAnswerBox", K::Flag, none, &S::randomAnswerBox},
    {u"callWaiting", K::Flag, u"1", &S::callWaiting},
    {u"updatesInterval", K::Text, none, &S::updatesInterval},
    {u"checkUpdatesTime", K::Int, none, &S::checkUpdatesTime},
    {u"noResize", K::FlagOne, none, &S::noResize}, // written "%d", only "1" reads as set
    {u"userAgent", K::Text, none, &S::userAgent},
    {u"autoHangUpTime", K::Int, none, &S::autoHangUpTime},
    {u"maxConcurrentCalls", K::Int, none, &S::maxConcurrentCalls},
    {u"noIgnoreCall", K::FlagOne, none, &S::noIgnoreCall},
    {u"cmdOutgoingCall", K::Text, none, &S::cmdOutgoingCall},
    {u"cmdIncomingCall", K::Text, none, &S::cmdIncomingCall},
    {u"cmdCallRing", K::Text, none, &S::cmdCallRing},
    {u"cmdCallAnswer", K::Text, none, &S::cmdCallAnswer},
    {u"cmdCallBusy", K::Text, none, &S::cmdCallBusy},
    {u"cmdCallStart", K::Text, none, &S::cmdCallStart},
    {u"cmdCallEnd", K::Text, none, &S::cmdCallEnd},
    {u"minimized", K::Flag, none, &S::minimized},
    {u"silent", K::Flag, none, &S::silent},
    {u"portKnockerHost", K::Text, none, &S::portKnockerHost},
    {u"portKnockerPorts", K::Text, none, &S::portKnockerPorts},
    {u"mainX", K::Int, none, &S::mainX},
    {u"mainY", K::Int, none, &S::mainY},
    {u"mainW", K::Int, none, &S::mainW},
    {u"mainH", K::Int, none, &S::mainH},
    {u"messagesX", K::Int, none, &S::messagesX},
    {u"messagesY", K::Int, none, &S::messagesY},
    {u"messagesW", K::Int, none, &S::messagesW},
    {u"messagesH", K::Int, none, &S::messagesH},
    {u"ringinX", K::Int, none, &S::ringinX},
    {u"ringinY", K::Int, none, &S::ringinY},
    {u"callsWidth0", K::Int, none, &S::callsWidth0},
    {u"callsWidth1", K::Int, none, &S::callsWidth1},
    {u"callsWidth2", K::Int, none, &S::callsWidth2},
    {u"callsWidth3", K::Int, none, &S::callsWidth3},
    {u"callsWidth4", K::Int, none, &S::callsWidth4},
    {u"callsWidth5", K::Int, none, &S::callsWidth5},
    {u"contactsWidth0", K::Int, none, &S::contactsWidth0},
    {u"contactsWidth1", K::Int, none, &S::contactsWidth1},
    {u"contactsWidth2", K::Int, none, &S::contactsWidth2},
    {u"volumeOutput", K::Level, none, &S::volumeOutput},
    {u"volumeInput", K::Level, none, &S::volumeInput},
    {u"activeTab", K::Int, none, &S::activeTab},
    {u"FWD", K::Flag, none, &S::FWD},
    {u"AA", K::Flag, none, &S::AA},
    {u"AC", K::Flag, none, &S::AC},
    {u"DND", K::Flag, none, &S::DND},
    {u"alwaysOnTop", K::Flag, none, &S::alwaysOnTop}, // written "%d", read as a number
    {u"enableShortcuts", K::Flag, none, &S::enableShortcuts},
    {u"shortcutsBottom", K::Flag, none, &S::shortcutsBottom},
    {u"lastCallNumber", K::Text, none, &S::lastCallNumber},
    {u"lastCallHasVideo", K::FlagOne, none, &S::lastCallHasVideo},
}};

// The six characters that isspace accepts in the "C" locale. QChar::isSpace would also accept
// others, such as the no-break space, and so depart from the atoi rules.
bool isCSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

} // namespace

// The span points into the constant table, so callers may keep it while the program runs.
std::span<const SettingsKey> SettingsKeys()
{
    return kKeys;
}

// One pass over blanks, at most one sign, then digits up to the first other character. " -12x"
// gives -12, while "abc" and "+-5" give 0. The caller cannot tell a text without a number from a
// real 0.
int LeadingNumber(QStringView text)
{
    qsizetype i = 0;
    // The index is checked before every access, because a QStringView need not end in a null
    // character.
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    // The increment steps over either sign, but only "-" sets the flag.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    long long value = 0;
    // Compares with '0' to '9' because QChar::isDigit would also accept the digits of other
    // scripts.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // The cap is 2147483648, one above INT_MAX, which is the magnitude of INT_MIN. Since it is
        // applied after each digit, the next multiplication stays near 21 billion and cannot
        // overflow long long, however many digits follow.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1; // saturate, keep reading digits
    }
    // Only the capped value exceeds INT_MAX, so "-2147483648" and everything below it give
    // INT_MIN, while "-2147483647" is negated normally.
    if (negative)
        return value > INT_MAX ? INT_MIN : int(-value);
    // "3000000000" was capped above and comes out as 2147483647.
    return value > INT_MAX ? INT_MAX : int(value);
}

// Reads the field through the member pointer in the table row, so a new key of an existing kind
// needs no code here. ParseSettingsValue is the way back.
QString FormatSettingsValue(const Settings& s, const SettingsKey& key)
{
    switch (key.kind) {
    case KeyKind::Text:
        return s.*std::get<QString Settings::*>(key.field);
    case KeyKind::Device:
        // The quotes belong to the file form only. ParseSettingsValue stores its text unchanged,
        // so they must have been removed before it is called.
        return u'"' + s.*std::get<QString Settings::*>(key.field) + u'"';
    case KeyKind::Int:
    case KeyKind::Level:
        return QString::number(s.*std::get<int Settings::*>(key.field));
    case KeyKind::Dtmf: {
        const int v = s.*std::get<int Settings::*>(key.field);
        // The range is enforced only on writing: a 7 read from the file stays 7 in the field and
        // is written back as "0".
        return QString::number(v >= 1 && v <= 3 ? v : 0);
    }
    case KeyKind::Flag:
    case KeyKind::FlagOne:
    case KeyKind::FlagZero:
        // The three flag kinds are written alike and differ only in how they are read.
        return s.*std::get<bool Settings::*>(key.field) ? QStringLiteral("1") : QStringLiteral("0");
    }
    // Reached only with a value outside the enum. The switch has no default branch, so compilers
    // can warn when a new kind is not handled.
    return {};
}

// Accepts every text and reports no error; an unusable one gives the kind's fallback value. Only
// the field named by the key changes.
void ParseSettingsValue(Settings& s, const SettingsKey& key, const QString& text)
{
    switch (key.kind) {
    case KeyKind::Text:
    case KeyKind::Device:
        s.*std::get<QString Settings::*>(key.field) = text;
        break;
    case KeyKind::Int:
    case KeyKind::Dtmf:
        s.*std::get<int Settings::*>(key.field) = LeadingNumber(text);
        break;
    case KeyKind::Level:
        // Only an empty text means full level. A stored "0" stays 0, so a level turned right down
        // survives a restart.
        s.*std::get<int Settings::*>(key.field) = text.isEmpty() ? 100 : LeadingNumber(text);
        break;
    case KeyKind::Flag:
        // "1", "2" and "-1" all set the flag; an empty text or a word such as "yes" reads as 0 and
        // clears it.
        s.*std::get<bool Settings::*>(key.field) = LeadingNumber(text) != 0;
        break;
    case KeyKind::FlagOne:
        // The text is compared, not the number, so "01" and "2" leave the flag clear.
        s.*std::get<bool Settings::*>(key.field) = text == u"1";
        break;
    case KeyKind::FlagZero:
        // An empty text sets the flag, which is why keys such as rport and videoH264 are on
        // without a default in the table.
        s.*std::get<bool Settings::*>(key.field) = text != u"0";
        break;
    }
}
