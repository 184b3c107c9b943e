// Contacts: the page's commands, keys, default action and context menu.
#include "contacts/Contacts.h"

#include "contacts/AddDlg.h"
#include "contacts/CListCtrl_SortItemsEx.h"
#include "contacts/ContactsModel.h"
#include "engine/CallData.h"
#include "engine/SipUri.h"
#include "main/CmainDlg.h"
#include "main/TestTrace.h"
#include "main/WindowHooks.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"
#include "settings/SipAddress.h"
#include "windows/MessagesDlg.h"
#include "windows/Transfer.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <set>

namespace {

// Turns keys, the context menu and the default action into calls, messages, edits and deletions of
// the selected contacts. BuildMenu stores one of these ids in each action, ShowMenu hands the
// chosen id to OnCommand, and OnCommand carries it out or passes it on. Each command reads the
// selection anew through SelectedContacts. Deleting takes the whole selection, while the other
// commands that need a contact use its first record. In single mode a call is first checked by
// SingleModeBusy.
enum ContactCommand {
    ID_ADD = 32775,
    ID_CALL = 32777,
    ID_CALL_PICKUP = 32778,
    ID_MESSAGE = 32779,
    ID_COPY = 32781,
    ID_DELETE = 32782,
    ID_EDIT = 32783,
    ID_VIDEO_CALL = 32790,
    ID_IMPORT = 32801,
    ID_EXPORT = 32804,
    ID_CALL_PHONE = 32810,
    ID_CALL_MOBILE = 32811,
};

int CallsInMessagesWindow()
{
    const MessagesWindowHooks& tabs = messagesWindowHooks();
    // With no hook set the count is 0, so single mode does not hold back a call.
    return tabs.getCallsCount ? tabs.getCallsCount() : 0;
}

} // namespace

std::vector<ContactEntry*> Contacts::SelectedContacts() const
{
    std::vector<ContactEntry*> selected;
    // Rows outside the model are skipped, so the result can be shorter than the selection. The
    // pointers are the model's own records and must not be kept past a removal.
    for (int row : list->SelectedSourceRows())
        if (row >= 0 && row < model->Count())
            selected.push_back(model->At(row));
    return selected;
}

// More than a test: when a call is already there in single mode, it also brings tab 0 to the
// front. A caller that gets true must give up its own call.
bool Contacts::SingleModeBusy()
{
    if (!appSettings.singleMode || CallsInMessagesWindow() == 0)
        return false;
    if (mainDialog)
        mainDialog->SelectTab(0);
    return true;
}

void Contacts::DoContactAction(bool call, bool video, int kind)
{
    // Only calls are held back; a message may be opened during a call.
    if (call && SingleModeBusy())
        return;
    const std::vector<ContactEntry*> selected = SelectedContacts();
    if (selected.empty() || !mainDialog)
        return;
    const ContactEntry& contact = *selected.front();
    // The main number is the fallback: kind 1 with an empty phone, or kind 2 with an empty mobile,
    // uses it.
    QString number = contact.number;
    if (kind == 1 && !contact.phone.isEmpty())
        number = contact.phone;
    else if (kind == 2 && !contact.mobile.isEmpty())
        number = contact.mobile;
    if (call)
        mainDialog->MakeCall(number, video, false);
    else
        mainDialog->OpenMessagesTab(number, false, false);
}

void Contacts::DefaultAction()
{
    const std::vector<ContactEntry*> selected = SelectedContacts();
    if (selected.empty())
        return;
    // During a call the contact becomes the target of a transfer, whatever default action is set.
    if (mainDialog && mainDialog->GetCurrentCallId() != -1) {
        mainDialog->transferDlg = ShowTransferDialog(mainDialog, 0, -1, selected.front());
        return;
    }
    const QString& action = appSettings.defaultAction;
    if (action == QLatin1String("call"))
        OnCommand(ID_CALL);
    else if (action == QLatin1String("video"))
        OnCommand(ID_VIDEO_CALL);
    else if (!action.isEmpty())
        OnCommand(ID_MESSAGE);
    else
        DoContactAction(appSettings.singleMode, false, 0);
}

void Contacts::OnCallPickup()
{
    const std::vector<ContactEntry*> selected = SelectedContacts();
    if (selected.empty() || !mainDialog)
        return;
    SipAddressParts parts;
    ParseSipAddress(NumberToURI(selected.front()->number, false), parts);
    // A number that gives no user part has nothing to pick up.
    if (parts.user.isEmpty())
        return;
    // Only the user part gets the prefix, so user 200 becomes **200 and the other parts stay as
    // they were parsed.
    parts.user = QStringLiteral("**") + parts.user;
    const QString uri = FormatSipAddress(parts);
    TestTrace::note(QStringLiteral("contact-pickup ") + uri);
    // The cast gives null when the window is absent or of another class, and then no call is made.
    if (auto* messages = qobject_cast<MessagesDlg*>(mainDialog->messagesDlg.data()))
        messages->MakeCall(uri, false, nullptr, nullptr);
}

void Contacts::OnEdit(bool withSelection)
{
    const std::vector<ContactEntry*> selected = SelectedContacts();
    if (withSelection && selected.empty())
        return;
    AddDlg* editor = Editor();
    editor->show();
    editor->raise();
    editor->activateWindow();
    if (withSelection)
        editor->SetContact(*selected.front());
    else
        editor->SetContact(ContactEntry());
}

void Contacts::OnDelete()
{
    const std::vector<ContactEntry*> selected = SelectedContacts();
    if (selected.empty())
        return;
    // No is the default button, and any answer but Yes leaves the list as it is.
    if (MessageBox::show(Translate(QStringLiteral("Are you sure you want to delete?")),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, QMessageBox::No, this)
        != QMessageBox::Yes)
        return;
    // Exactly the selected records go, even where another contact has the same number.
    std::vector<std::uint64_t> uids;
    for (const ContactEntry* contact : selected)
        uids.push_back(contact->uid);
    ClearFilter();
    bool removed = false;
    for (std::uint64_t uid : uids) {
        if (ContactEntry* contact = model->ByUid(uid)) {
            DeleteContactItem(contact);
            removed = true;
        }
    }
    // One write covers all the removed records, and there is none when no record was found.
    if (removed)
        SaveContacts();
}

void Contacts::OnCommand(int id)
{
    const std::vector<ContactEntry*> selected = SelectedContacts();
    switch (id) {
    case ID_CALL:
    case ID_VIDEO_CALL:
        // SingleModeBusy comes first in the test, so tab 0 is shown during a call even when
        // nothing is selected.
        if (SingleModeBusy() || selected.empty() || !mainDialog)
            return;
        mainDialog->MakeCall(selected.front()->number, id == ID_VIDEO_CALL, false);
        return;
    case ID_CALL_PHONE:
        DoContactAction(true, false, 1);
        return;
    case ID_CALL_MOBILE:
        DoContactAction(true, false, 2);
        return;
    case ID_MESSAGE:
        if (!selected.empty() && mainDialog)
            mainDialog->OpenMessagesTab(selected.front()->number, false, false);
        return;
    case ID_CALL_PICKUP:
        OnCallPickup();
        return;
    case ID_ADD:
        OnEdit(false);
        return;
    case ID_EDIT:
        OnEdit(true);
        return;
    case ID_COPY:
        if (!selected.empty())
            CopyToClipboard(selected.front()->number);
        return;
    case ID_DELETE:
        OnDelete();
        return;
    case ID_IMPORT:
        ImportContacts();
        return;
    case ID_EXPORT:
        ExportContacts();
        return;
    default:
        return;
    }
}

bool Contacts::PreTranslateMessage(QKeyEvent* event)
{
    // Keys with Ctrl or Alt skip the page's own handling and go on to the base class; Shift does
    // not matter here.
    if (event->type() == QEvent::KeyPress && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const int key = event->key();
        // While the filter box has the focus, Escape ends here even if the box is already empty,
        // so it does not hide the window.
        if (key == Qt::Key_Escape && filterBox->hasFocus()) {
            ClearFilter();
            return true;
        }
        // Asking for the list's focus leaves the Delete key in the filter box to text editing.
        if (key == Qt::Key_Delete && list->hasFocus()) {
            OnCommand(ID_DELETE);
            return true;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (list->hasFocus() || filterBox->hasFocus())) {
            DefaultAction();
            return true;
        }
    }
    if (CBaseDialog::PreTranslateMessage(event))
        return true;
    // Reached only when the base class did not take the key. The window() test keeps a page that
    // is its own window from hiding itself.
    if (event->type() == QEvent::KeyPress && event->key() == Qt::Key_Escape && !event->modifiers()
        && window() != this) {
        // The pages' Cancel: the main window goes out of sight.
        window()->hide();
        return true;
    }
    return false;
}

void Contacts::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint pos = event->globalPos();
    // A menu opened by key has no useful mouse position, so it goes beside the first selected row:
    // a row at (0, 60) puts it at (40, 68) in the list. Without a selection, or with a row the
    // proxy does not show, it opens near the page's corner.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const std::vector<ContactEntry*> selected = SelectedContacts();
        const QModelIndex current = selected.empty()
            ? QModelIndex()
            : list->Proxy()->mapFromSource(model->index(model->RowOf(selected.front()), 0));
        pos = current.isValid() ? list->viewport()->mapToGlobal(list->visualRect(current).topLeft() + QPoint(40, 8))
                                : mapToGlobal(QPoint(9, 9));
    } else if (!rect().contains(mapFromGlobal(pos))) {
        CBaseDialog::contextMenuEvent(event);
        return;
    }
    ShowMenu(pos);
}

std::unique_ptr<QMenu> Contacts::BuildMenu()
{
    const std::vector<ContactEntry*> selected = SelectedContacts();
    const ContactEntry* contact = selected.empty() ? nullptr : selected.front();
    auto owned = std::make_unique<QMenu>(this);
    QMenu& menu = *owned;
    menu.setObjectName(QStringLiteral("contactsMenu"));
    auto add = [&](QMenu* into, const QString& text, int id) {
        QAction* action = into->addAction(text);
        action->setData(id);
        return action;
    };
    std::vector<QAction*> needSelection;
    QMenu* callMenu = nullptr;
    if (contact) {
        struct Entry {
            QString text;
            int id;
        };
        // The main number leads, and phone and mobile join only when they are filled and differ
        // from it. Number 100, phone 100 and mobile 555 give a submenu with 100 and 555; a single
        // number gives a plain Call item instead.
        std::vector<Entry> numbers{{contact->number, ID_CALL}};
        if (!contact->phone.isEmpty() && contact->phone != contact->number)
            numbers.push_back({contact->phone, ID_CALL_PHONE});
        if (!contact->mobile.isEmpty() && contact->mobile != contact->number)
            numbers.push_back({contact->mobile, ID_CALL_MOBILE});
        QMenu* into = &menu;
        if (numbers.size() > 1) {
            callMenu = menu.addMenu(Translate(QStringLiteral("Call")));
            callMenu->setObjectName(QStringLiteral("contactsCallMenu"));
            into = callMenu;
        }
        // The pickup item goes before the numbers, and into the submenu when there is one.
        if (contact->ringing)
            add(into, Translate(QStringLiteral("Call Pickup")), ID_CALL_PICKUP);
        if (numbers.size() > 1)
            for (const Entry& e : numbers)
                add(into, e.text, e.id);
        else
            add(into, Translate(QStringLiteral("Call")), ID_CALL);
    } else {
        // With nothing selected the item still appears but is disabled by the loop at the end, so
        // the menu keeps its shape.
        needSelection.push_back(add(&menu, Translate(QStringLiteral("Call")), ID_CALL));
    }
    if (!appSettings.disableVideo)
        needSelection.push_back(add(&menu, Translate(QStringLiteral("Video Call")), ID_VIDEO_CALL));
    if (!appSettings.disableMessaging)
        needSelection.push_back(add(&menu, Translate(QStringLiteral("Message")), ID_MESSAGE));
    menu.addSeparator();
    add(&menu, Translate(QStringLiteral("Add")), ID_ADD);
    needSelection.push_back(add(&menu, Translate(QStringLiteral("Edit")), ID_EDIT));
    needSelection.push_back(add(&menu, Translate(QStringLiteral("Copy")), ID_COPY));
    needSelection.push_back(add(&menu, Translate(QStringLiteral("Delete")), ID_DELETE));
    menu.addSeparator();
    add(&menu, Translate(QStringLiteral("Import")), ID_IMPORT);
    add(&menu, Translate(QStringLiteral("Export")), ID_EXPORT);
    for (QAction* action : needSelection)
        action->setEnabled(contact != nullptr);
    return owned;
}

void Contacts::ShowMenu(const QPoint& globalPos)
{
    const std::unique_ptr<QMenu> menu = BuildMenu();
    // exec waits for the choice and gives null when the menu is dismissed. The list may change
    // meanwhile, so only the id is taken from the menu, and OnCommand looks up the selection
    // again.
    QAction* chosen = menu->exec(globalPos);
    if (chosen && chosen->data().isValid())
        OnCommand(chosen->data().toInt());
}
