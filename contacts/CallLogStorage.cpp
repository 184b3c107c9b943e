// The call log's ring in the settings file and the stored form of its entries.
#include "contacts/CallLogStorage.h"

#include "platform/IniFile.h"

#include <algorithm>
#include <limits>

namespace CallLog {

const QString kSection = QStringLiteral("Calls");
const QString kLastKeyName = QStringLiteral("callsLastKey");
const QString kDeleted = QStringLiteral("null");

namespace {

const QString kSettingsSection = QStringLiteral("Settings");

// The C library's reading of a decimal number: leading blanks, a sign, the digits that follow;
// anything else gives 0.
qint64 LeadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            break;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return negative ? -value : value;
}

// The four characters EncodeField escapes, by their escape's two hexadecimal digits.
QChar Unescaped(QStringView digits)
{
    static const struct {
        const char* digits;
        char16_t character;
    } escapes[] = {{"25", u'%'}, {"3B", u';'}, {"0D", u'\r'}, {"0A", u'\n'}};
    for (const auto& escape : escapes)
        if (digits.compare(QLatin1String(escape.digits), Qt::CaseInsensitive) == 0)
            return QChar(escape.character);
    return QChar();
}

} // namespace

QString EncodeField(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'%': out += QLatin1String("%25"); break;
        case u';': out += QLatin1String("%3B"); break;
        case u'\r': out += QLatin1String("%0D"); break;
        case u'\n': out += QLatin1String("%0A"); break;
        default: out += c;
        }
    }
    return out;
}

QString DecodeField(const QString& stored)
{
    if (!stored.contains(QLatin1Char('%')))
        return stored;
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar plain = stored[i] == u'%' && i + 2 < stored.size() ? Unescaped(QStringView(stored).mid(i + 1, 2)) : QChar();
        if (!plain.isNull()) {
            out += plain;
            i += 2;
        } else {
            out += stored[i];
        }
    }
    return out;
}

QString FormatCallValue(const CallLogEntry& entry)
{
    if (entry.number.isEmpty())
        return kDeleted;
    // Joined, not through arg(): encoded fields hold "%3B" and the like.
    const QChar separator = QLatin1Char(';');
    return EncodeField(entry.number) + separator + EncodeField(entry.name) + separator + QString::number(entry.type)
        + separator + QString::number(entry.time) + separator + QString::number(entry.duration) + separator
        + EncodeField(entry.info);
}

void ParseCallValue(const QString& value, CallLogEntry& entry)
{
    entry.number = DecodeField(value);
    entry.name = entry.number;
    entry.type = CallLogEntry::Outgoing;
    entry.time = 0;
    entry.duration = 0;
    entry.info.clear();

    const QStringView text(value);
    qsizetype end = text.indexOf(u';');
    if (end < 0)
        return;
    entry.number = DecodeField(text.left(end).toString());
    qsizetype start = end + 1;
    // Every field but the last counts only when a ";" follows it.
    auto nextField = [&](QStringView* field) {
        end = text.indexOf(u';', start);
        if (end < 0)
            return false;
        *field = text.mid(start, end - start);
        start = end + 1;
        return true;
    };
    QStringView field;
    if (!nextField(&field))
        return;
    entry.name = DecodeField(field.toString());
    if (!nextField(&field))
        return;
    const qint64 type = LeadingNumber(field);
    entry.type = type >= 0 && type <= 2 ? int(type) : CallLogEntry::Outgoing;
    if (!nextField(&field))
        return;
    entry.time = LeadingNumber(field);
    if (!nextField(&field))
        return;
    entry.duration = int(std::clamp<qint64>(LeadingNumber(field), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    const qsizetype sixth = text.indexOf(u';', start);
    entry.info = DecodeField(text.mid(start, sixth < 0 ? -1 : sixth - start).toString());
}

bool WriteCallEntry(const CallLogEntry& entry, IniFile& ini)
{
    return ini.writeString(kSection, QString::number(entry.key), FormatCallValue(entry));
}

int ReadLastKey(const IniFile& ini)
{
    return int(LeadingNumber(ini.readString(kSettingsSection, kLastKeyName, QStringLiteral("-1"))));
}

bool SaveLastKey(int key, IniFile& ini)
{
    return ini.writeString(kSettingsSection, kLastKeyName, QString::number(key));
}

Loaded ReadCallLog(const IniFile& ini, int stop, const std::function<bool(const CallLogEntry&)>& shown)
{
    Loaded result;
    qint64 newestTime = 0;
    qint64 previousTime = 0;
    qsizetype wrapIndex = -1;
    std::vector<std::unique_ptr<CallLogEntry>> afterWrap;   // the older part, in key order
    std::vector<std::unique_ptr<CallLogEntry>> beforeWrap;  // the newer part, in key order
    for (int key = 0;; ++key) {
        const std::optional<QString> value = ini.value(kSection, QString::number(key));
        if (!value || value->isEmpty()) {
            if (key >= stop)
                break;
            continue;
        }
        if (*value == kDeleted)
            continue;
        auto entry = std::make_unique<CallLogEntry>();
        ParseCallValue(*value, *entry);
        if (entry->time > newestTime) {
            newestTime = entry->time;
            result.newestKey = key;
        }
        if (shown && !shown(*entry))
            continue;
        entry->key = key;
        // Key order runs oldest to newest until the ring's wrap; from the first entry older
        // than the one before it, the rest is the older part of the ring.
        if (wrapIndex == -1 && entry->time >= previousTime) {
            previousTime = entry->time;
            beforeWrap.push_back(std::move(entry));
        } else {
            wrapIndex = qsizetype(beforeWrap.size());
            afterWrap.push_back(std::move(entry));
        }
    }
    // Each part is shown newest first (each was inserted at its part's top).
    result.entries.reserve(beforeWrap.size() + afterWrap.size());
    for (auto it = beforeWrap.rbegin(); it != beforeWrap.rend(); ++it)
        result.entries.push_back(std::move(*it));
    for (auto it = afterWrap.rbegin(); it != afterWrap.rend(); ++it)
        result.entries.push_back(std::move(*it));
    return result;
}

} // namespace CallLog
