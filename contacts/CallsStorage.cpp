// Calls: loading the ring into the list and logging the calls the call handling reports.
#include "contacts/Calls.h"

#include "contacts/CListCtrl_SortItemsEx.h"
#include "contacts/CallLogModel.h"
#include "contacts/CallLogStorage.h"
#include "engine/SipUri.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "settings/SipAddress.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QLineEdit>

#include <ctime>

namespace {

qint64 Now()
{
    return QDateTime::currentSecsSinceEpoch();
}

int DayOfMonth(qint64 time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    return localtime_r(&t, &local) ? local.tm_mday : 0;
}

void ReportNotWritten(const CallLogEntry& entry)
{
    Log::write(1, "calls", QStringLiteral("Call-log entry %1 not written to %2").arg(entry.key).arg(appSettings.iniFile));
}

void Write(const CallLogEntry& entry)
{
    IniFile ini(appSettings.iniFile);
    if (!CallLog::WriteCallEntry(entry, ini))
        ReportNotWritten(entry);
}

} // namespace

bool Calls::IsFiltered(const CallLogEntry* entry) const
{
    const QString filter = filterBox ? filterBox->text() : QString();
    if (filter.isEmpty())
        return false;
    if (!entry)
        return true;
    const QString needle = filter.toLower();
    return !entry->name.toLower().contains(needle) && !entry->number.toLower().contains(needle);
}

int Calls::NextCallKey(bool peek)
{
    return NextCallKey(peek, IniFile(appSettings.iniFile));
}

int Calls::NextCallKey(bool peek, const IniFile& ini)
{
    const int stored = CallLog::ReadLastKey(ini);
    if (stored != -1)
        lastKey = stored;
    if (!peek)
        lastKey = CallLog::NextKey(lastKey);
    return lastKey;
}

void Calls::LoadCalls()
{
    lastKey = -1;
    IniFile ini(appSettings.iniFile);
    ini.beginBatch();   // one reading of the file for the thousand keys; nothing is written
    const int stop = NextCallKey(true, ini);
    CallLog::Loaded loaded = CallLog::ReadCallLog(ini, stop, [this](const CallLogEntry& entry) { return !IsFiltered(&entry); });
    ini.commitBatch();
    if (loaded.newestKey != -1)
        lastKey = loaded.newestKey;
    for (auto& entry : loaded.entries) {
        const auto id = callIdsByKey.constFind(entry->key);
        if (id != callIdsByKey.constEnd())
            entry->sipCallId = *id;
    }
    const qint64 now = Now();
    if (shownDay == 0 && !loaded.entries.empty())
        shownDay = DayOfMonth(now);
    model->Reset(std::move(loaded.entries), now);
}

void Calls::RefreshTimes()
{
    if (shownDay == 0)
        return;
    const qint64 now = Now();
    const int day = DayOfMonth(now);
    if (day == shownDay)
        return;
    shownDay = day;
    model->RefreshTimes(now);
}

int Calls::FindCallItem(const QString& sipCallId)
{
    ClearFilter();
    return model->FindCallId(sipCallId);
}

void Calls::AddCall(const QString& address, const QString& name, int type, const QString& sipCallId)
{
    // The stack names an outgoing call's Call-ID only once its INVITE is on its way; an entry
    // without it could never be found again, and the call's next state logs it anyway.
    if (sipCallId.isEmpty())
        return;
    const int row = FindCallItem(sipCallId);
    if (row >= 0) {
        // The same call again: only its type may change (incoming becomes missed).
        CallLogEntry* entry = model->Entry(row);
        if (entry->type != type) {
            entry->type = type;
            model->EntryChanged(row);
            Write(*entry);
        }
        return;
    }

    RefreshTimes();
    SipAddressParts parts;
    ParseSipAddress(address, parts);
    if (parts.user.isEmpty() && parts.domain.isEmpty())
        return;
    QString number;
    if (parts.user.isEmpty())
        number = parts.domain + parts.parameters + parts.tail;
    else if (parts.parameters.isEmpty() && (parts.domain.isEmpty() || parts.domain == GetAccountDomain()))
        number = parts.user + parts.tail;
    else
        number = parts.user + QLatin1Char('@') + parts.domain + parts.parameters + parts.tail;
    // Only what we dialled carries our own prefix; a caller's number is kept as it came.
    const QString& prefix = appSettings.currentAccount.dialingPrefix;
    if (type == CallLogEntry::Outgoing && !prefix.isEmpty() && number.startsWith(prefix))
        number.remove(0, prefix.size());

    auto entry = std::make_unique<CallLogEntry>();
    entry->number = number;
    entry->name = name;
    entry->type = type;
    entry->sipCallId = sipCallId;
    entry->time = Now();
    {
        // The key, the entry and "callsLastKey": one reading and one writing of the file.
        IniFile ini(appSettings.iniFile);
        ini.beginBatch();
        entry->key = NextCallKey(false, ini);
        const bool entryKept = CallLog::WriteCallEntry(*entry, ini);
        const bool keyKept = CallLog::SaveLastKey(lastKey, ini);
        const bool written = ini.commitBatch();
        if (!entryKept || !written)
            ReportNotWritten(*entry);
        if (!keyKept || !written)
            Log::write(1, "calls", QStringLiteral("callsLastKey not written to %1").arg(appSettings.iniFile));
    }
    callIdsByKey.insert(entry->key, sipCallId);
    if (!IsFiltered(entry.get())) {
        const qint64 now = entry->time;
        if (shownDay == 0)
            shownDay = DayOfMonth(now);
        model->Insert(0, std::move(entry), now);
    }
}

void Calls::UpdateEntry(const QString& sipCallId, const std::function<void(CallLogEntry&)>& change)
{
    const int row = FindCallItem(sipCallId);
    CallLogEntry* entry = model->Entry(row);
    if (!entry)
        return;   // a call the log does not hold is ignored
    change(*entry);
    model->EntryChanged(row);
    Write(*entry);
}

void Calls::SetDuration(int seconds, const QString& sipCallId)
{
    UpdateEntry(sipCallId, [seconds](CallLogEntry& entry) { entry.duration = seconds; });
}

void Calls::SetInfo(const QString& info, const QString& sipCallId)
{
    UpdateEntry(sipCallId, [&info](CallLogEntry& entry) { entry.info = info; });
}
