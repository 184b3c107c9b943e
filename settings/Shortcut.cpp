// Shortcut records and their stored form. Values that older versions wrote, "label;number;type"
// with nothing escaped, still read as they always did: unescaping applies only to values that
// end in the marker field "\", which a plain value written from an action word never does.
#include "settings/Shortcut.h"

#include "platform/IniFile.h"
#include "platform/Log.h"
#include "settings/Settings.h"

QList<Shortcut> shortcuts;

const std::array<QString, 10> shortcutActionKeys = {
    u"call"_qs,   u"video"_qs,      u"message"_qs, u"dtmf"_qs,    u"transfer"_qs,
    u"attendedTransfer"_qs, u"conference"_qs, u"runBatch"_qs, u"callURL"_qs, u"popURL"_qs,
};

const std::array<QString, 10> shortcutActionLabels = {
    u"Call"_qs,    u"Video Call"_qs, u"Message"_qs,   u"DTMF"_qs,     u"Call Transfer"_qs,
    u"Attended Transfer"_qs, u"Conference"_qs, u"Run Batch"_qs, u"Call URL"_qs, u"Pop URL"_qs,
};

namespace {

constexpr QChar kSeparator = u';';
constexpr QChar kEscape = u'\\';
const QString kEscapedMarker = u";\\"_qs;
const QString kSection = u"Shortcuts"_qs;

// True when the value ends in the marker: a separator that is not itself escaped, then "\".
bool isEscapedForm(const QString& text)
{
    if (!text.endsWith(kEscapedMarker))
        return false;
    qsizetype backslashes = 0;
    for (qsizetype k = text.size() - 3; k >= 0 && text[k] == kEscape; --k)
        ++backslashes;
    return backslashes % 2 == 0;
}

// Splits at unescaped separators and removes the escapes; the marker field is dropped.
QList<QString> splitEscaped(const QString& text)
{
    QList<QString> fields(1);
    const qsizetype end = text.size() - kEscapedMarker.size();
    for (qsizetype i = 0; i < end; ++i) {
        if (text[i] == kEscape && i + 1 < end) {
            fields.back().append(text[++i]);
        } else if (text[i] == kSeparator) {
            fields.append(QString());
        } else {
            fields.back().append(text[i]);
        }
    }
    return fields;
}

// The fields as older versions split them: up to the first, second and third ";".
QList<QString> splitPlain(const QString& text)
{
    QList<QString> fields = text.split(kSeparator);
    if (fields.size() > 3)
        fields.resize(3);
    return fields;
}

QString escapeField(const QString& field)
{
    QString out;
    out.reserve(field.size() + 4);
    for (const QChar c : field) {
        if (c == kSeparator || c == kEscape)
            out.append(kEscape);
        out.append(c);
    }
    return out;
}

QString actionFromDigit(const QString& type)
{
    static const QString digits[] = {u"0"_qs, u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs};
    for (int k = 0; k < 5; ++k) {
        if (type == digits[k])
            return shortcutActionKeys[size_t(k)];
    }
    return type;
}

// The ini file trims values and drops a pair of quotes around them; a value that either would
// change is written inside a pair of double quotes, which the reading removes.
QString protectForIni(const QString& value)
{
    const bool trimmed = value.trimmed().size() != value.size();
    const bool quoted = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
        && value.back() == value.front();
    return trimmed || quoted ? u'"' + value + u'"' : value;
}

} // namespace

void ParseShortcut(const QString& text, Shortcut& out)
{
    out.label.clear();
    out.number.clear();
    out.type = u"dtmf"_qs;
    const QList<QString> fields = isEscapedForm(text) ? splitEscaped(text) : splitPlain(text);
    // A label alone, or a label and a number without the separator after it, keep the
    // defaults, as older versions read them.
    if (fields.size() < 2)
        return;
    out.label = fields[0];
    if (fields.size() < 3)
        return;
    out.number = fields[1];
    out.type = actionFromDigit(fields[2]);
}

QString FormatShortcut(const Shortcut& shortcut)
{
    const QString plain =
        shortcut.label + kSeparator + shortcut.number + kSeparator + shortcut.type;
    if (plain.count(kSeparator) == 2 && !isEscapedForm(plain))
        return plain;
    return escapeField(shortcut.label) + kSeparator + escapeField(shortcut.number) + kSeparator
        + escapeField(shortcut.type) + kEscapedMarker;
}

void LoadShortcuts()
{
    IniFile ini(appSettings.iniFile);
    for (int k = 0; k < kMaxShortcuts; ++k) {
        const QString value = ini.readString(kSection, QString::number(k));
        if (value.isEmpty())
            break;
        Shortcut shortcut;
        ParseShortcut(value, shortcut);
        shortcuts.append(shortcut);
    }
}

bool SaveShortcuts()
{
    IniFile ini(appSettings.iniFile);
    bool ok = ini.beginBatch() && ini.deleteSection(kSection);
    for (qsizetype j = 0; ok && j < shortcuts.size(); ++j)
        ok = ini.writeString(kSection, QString::number(j),
                             protectForIni(FormatShortcut(shortcuts[j])));
    ok = ini.commitBatch() && ok;
    if (!ok)
        Log::write(1, "global", u"Shortcuts not saved to %1"_qs.arg(appSettings.iniFile));
    return ok;
}
