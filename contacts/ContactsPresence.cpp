// Contacts: the presence subscriptions of the contacts that ask for them, the presence display
// (values posted by the stack's callback, stored here on the user-interface thread), and the
// lookup of a caller's name.
#include "contacts/Contacts.h"

#include "contacts/CListCtrl_SortItemsEx.h"
#include "contacts/ContactsModel.h"
#include "engine/EngineState.h"
#include "engine/ErrorMessages.h"
#include "engine/SipUri.h"
#include "main/CmainDlg.h"
#include "main/TestTrace.h"
#include "main/WindowHooks.h"
#include "settings/LanguagePack.h"
#include "settings/SipAddress.h"
#include "sip/Sip.h"

#include <QSystemTrayIcon>

namespace {

// The buddy's user data: the record's identity, never its address.
void* UserData(std::uint64_t uid)
{
    // The number itself travels in the pointer, which is not to be dereferenced. SetPresence turns
    // such a number back into a record through the model, so a report for a deleted contact finds
    // nothing instead of a dangling address.
    return reinterpret_cast<void*>(static_cast<quintptr>(uid));
}

// The presence display of a record that no longer reports.
void ResetPresence(ContactEntry& contact)
{
    // A text already standing beside state 7 survives; the text of another state goes with that
    // state.
    if (contact.presenceState != 7)
        contact.info.clear();
    contact.presenceState = 7;
    contact.ringing = false;
}

} // namespace

// Does nothing for a contact that wants no presence or already has a buddy, so repeated calls
// never add a second subscription. A failed check or a refused buddy ends in a trace note and,
// when the main dialog exists, a tray balloon.
void Contacts::SubscribeContact(ContactEntry& contact)
{
    if (!contact.presence || buddies.count(contact.uid))
        return;
    const QString uri = NumberToURI(contact.number, true);
    int status = sip::Success;
    // The first failing test decides the status and the later ones are skipped, so the address is
    // verified only with the stack running and at most 900 UTF-8 bytes of URI.
    if (!StackRunning())
        status = sip::ErrNotInitialized;
    else if (uri.toUtf8().size() > 900)
        status = sip::ErrUriTooLong;
    else if (!sip::verifySipUrl(AddrSpec(uri)))
        status = sip::ErrInvalidUri;
    if (status == sip::Success) {
        // With no account for the address the contact is left unsubscribed without a balloon.
        if (!SelectAccountForURI(uri, nullptr, nullptr))
            return;
        int buddyId = -1;
        status = Stack().addBuddy(AddrSpec(uri), true, UserData(contact.uid), &buddyId);
        if (status == sip::Success) {
            // Recorded only on success: a contact that failed has no entry and can be tried again.
            buddies[contact.uid] = buddyId;
            TestTrace::note(QStringLiteral("contact-subscribed %1").arg(contact.number));
            return;
        }
    }
    TestTrace::note(QStringLiteral("contact-subscribe-failed %1 %2").arg(contact.number).arg(status));
    // The title is cut to 63 characters; its fixed text and line break take 23, which leaves 40
    // for the number.
    if (mainDialog)
        mainDialog->ShowTrayBalloon(QStringLiteral("Presence Subscription\r\n%1").arg(contact.number).left(63),
                                    GetErrorMessage(status), QSystemTrayIcon::Information);
}

void Contacts::UnsubscribeContact(ContactEntry& contact)
{
    if (!subscriptionsOn)
        return;
    const auto it = buddies.find(contact.uid);
    if (it != buddies.end()) {
        // A stopped stack is not called; the map entry goes all the same, so a later subscription
        // starts afresh.
        if (StackRunning())
            Stack().deleteBuddy(it->second);
        buddies.erase(it);
        TestTrace::note(QStringLiteral("contact-unsubscribed %1").arg(contact.number));
    }
    ResetPresence(contact);
    model->RowChanged(model->RowOf(&contact));
}

void Contacts::SubscribeAll()
{
    // A second call is a no-op until UnsubscribeAll clears the flag.
    if (subscriptionsOn)
        return;
    ClearFilter();
    subscriptionsOn = true;
    for (ContactEntry* contact : ListOrder())
        SubscribeContact(*contact);
}

// Unlike UnsubscribeContact this does not look at subscriptionsOn, and it resets each row of the
// model, whether or not the row had a buddy.
void Contacts::UnsubscribeAll()
{
    if (StackRunning())
        for (const auto& [uid, buddyId] : buddies)
            Stack().deleteBuddy(buddyId);
    // Emptied only after the loop that walks it. From here on SetPresence refuses late reports, so
    // none can undo the reset below.
    buddies.clear();
    for (int row = 0; row < model->Count(); ++row) {
        ResetPresence(*model->At(row));
        model->RowChanged(row);
    }
    subscriptionsOn = false;
}

// Returns whether the report was stored. The record must still exist, still want presence and
// still have a buddy.
bool Contacts::SetPresence(std::uint64_t uid, int presenceState, bool ringing, const QString& info)
{
    ContactEntry* contact = model->ByUid(uid);
    // A report that was under way when the contact was deleted or unsubscribed.
    if (!contact || !contact->presence || !buddies.count(uid))
        return false;
    contact->presenceState = presenceState;
    contact->ringing = ringing;
    contact->info = Translate(info);
    model->RowChanged(model->RowOf(contact));
    TestTrace::note(QStringLiteral("contact-presence %1 %2 %3").arg(contact->number).arg(presenceState).arg(contact->info));
    return true;
}

bool Contacts::BlinkRinging(bool blankPhase)
{
    bool any = false;
    // Stops at the first ringing contact, since one is enough to keep the blinking going.
    for (int row = 0; row < model->Count() && !any; ++row)
        any = model->At(row)->ringing;
    // With nothing ringing the blank phase is forced off, so no row stays blanked after the last
    // ringing ends.
    model->SetBlankPhase(any && blankPhase);
    return any;
}

// An exact match returns at once. Otherwise the last contact in list order whose key ends the text
// gives the name, and with no match the result is empty.
QString Contacts::FindNameByNumber(const QString& text)
{
    ClearFilter();
    QString fallback;
    for (const ContactEntry* contact : ListOrder()) {
        SipAddressParts parts;
        ParseSipAddress(NumberToURI(contact->number, false), parts);
        // An address without a user part is matched by its domain.
        const QString key = parts.user.isEmpty() ? parts.domain : parts.user;
        if (key.isEmpty())
            continue;
        if (key == text)
            return contact->name;
        // Keys under four characters match only exactly, since a short one would end too many
        // numbers. A longer key may have up to three characters before it: "5551234" in
        // "+15551234" is found at 2, and 2 + 7 equals the text's 9.
        if (key.size() >= 4) {
            const qsizetype at = text.indexOf(key);
            if (at >= 0 && at <= 3 && at + key.size() == text.size())
                fallback = contact->name;
        }
    }
    return fallback;
}

void Contacts::InstallHooks()
{
    // The functions stored here hold this object's pointer, so they may be called only while it
    // lives.
    ContactsHooks& hooks = contactsHooks();
    hooks.setPresence = [this](std::uint64_t uid, int state, bool ringing, const QString& info) {
        return SetPresence(uid, state, ringing, info);
    };
    hooks.blinkRinging = [this](bool blankPhase) { return BlinkRinging(blankPhase); };
    hooks.findNameByNumber = [this](const QString& text) { return FindNameByNumber(text); };
    hooks.listedContacts = [this](bool clearFilter) {
        if (clearFilter)
            ClearFilter();
        std::vector<ContactsHooks::Listed> listed;
        // Each item carries a pointer to the record itself, beside its name, number and star, and
        // is good only while that record exists.
        for (ContactEntry* contact : ListOrder())
            if (!IsFiltered(contact))
                listed.push_back({contact, contact->name, contact->number, contact->starred});
        return listed;
    };
}
