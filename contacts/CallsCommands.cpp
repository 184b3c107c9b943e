// Calls: calling back, messaging, copying, deleting and exporting from the list.
#include "contacts/Calls.h"

#include "contacts/CCSVFile.h"
#include "contacts/ExportPath.h"
#include "contacts/CListCtrl_SortItemsEx.h"
#include "contacts/CallLogModel.h"
#include "contacts/CallLogStorage.h"
#include "main/CmainDlg.h"
#include "main/WindowHooks.h"
#include "platform/IniFile.h"
#include "settings/LanguagePack.h"
#include "settings/MessageBox.h"
#include "settings/Settings.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>

#include <pugixml.hpp>

#include <sstream>

namespace {

// Carries out the list's commands and builds the menu that offers them. Commands on a call start
// from FirstSelected, which turns the view's selection into a model row and its entry; without an
// entry they do nothing. DefaultAction chooses between OnCall and OnMessage from the settings.
// OnDelete rewrites the stored entry before it drops the row, and OnExport empties the filter
// before ExportCalls walks the list in view order. The export path comes from a provider if one is
// set, otherwise from the file dialog.
std::function<QString(bool*)>& exportPathProvider()
{
    static std::function<QString(bool*)> provider;
    return provider;
}

// Any type other than outgoing and incoming is written as "miss".
QString TypeWord(int type)
{
    return type == CallLogEntry::Outgoing ? QStringLiteral("out")
         : type == CallLogEntry::Incoming ? QStringLiteral("in")
                                          : QStringLiteral("miss");
}

QByteArray CallsXml(const std::vector<const CallLogEntry*>& entries)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("calls");
    for (const CallLogEntry* entry : entries) {
        pugi::xml_node call = root.append_child("call");
        // The temporary byte array lives until the end of the statement, which is enough because
        // pugixml copies the value. It also escapes characters such as "&" and quotes on saving,
        // so the names go in raw.
        call.append_attribute("type") = TypeWord(entry->type).toUtf8().constData();
        call.append_attribute("name") = entry->name.toUtf8().constData();
        call.append_attribute("number") = entry->number.toUtf8().constData();
        call.append_attribute("time") = QByteArray::number(entry->time).constData();
        call.append_attribute("duration") = QByteArray::number(entry->duration).constData();
        call.append_attribute("info") = entry->info.toUtf8().constData();
    }
    std::ostringstream text;
    // pugixml's own declaration is switched off because the next line puts one in front by hand;
    // otherwise the file would hold two.
    doc.save(text, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return QByteArray("<?xml version=\"1.0\"?>\r\n") + QByteArray::fromStdString(text.str());
}

} // namespace

void Calls::SetExportPathProvider(std::function<QString(bool* xml)> provider)
{
    exportPathProvider() = std::move(provider);
}

// The row is handed out even when the result is null; Entry() turns a row outside the model into
// null.
CallLogEntry* Calls::FirstSelected(int* row) const
{
    const int source = list->FirstSelectedSourceRow();
    if (row)
        *row = source;
    return model->Entry(source);
}

void Calls::DefaultAction()
{
    if (!FirstSelected())
        return;
    // "call" and "video" start a call, and any other non-empty setting opens a message. An empty
    // one depends on the mode: a call in single mode, a message otherwise.
    const QString& action = appSettings.defaultAction;
    if (action == QLatin1String("call"))
        OnCall(false);
    else if (action == QLatin1String("video"))
        OnCall(true);
    else if (!action.isEmpty())
        OnMessage();
    else if (appSettings.singleMode)
        OnCall(false);
    else
        OnMessage();
}

void Calls::OnCall(bool video)
{
    const CallLogEntry* entry = FirstSelected();
    if (!entry || !mainDialog)
        return;
    const MessagesWindowHooks& tabs = messagesWindowHooks();
    // In single mode a call is not placed while another exists; the first tab is selected instead.
    // The hook can be unset, so it is tested before it is called.
    if (appSettings.singleMode && tabs.getCallsCount && tabs.getCallsCount() > 0) {
        mainDialog->SelectTab(0);
        return;
    }
    // Numbers that called us are dialled as they came, without our prefix and dial plan.
    mainDialog->MakeCall(entry->number, video, entry->type != CallLogEntry::Outgoing);
}

void Calls::OnMessage()
{
    const CallLogEntry* entry = FirstSelected();
    if (entry && mainDialog)
        mainDialog->OpenMessagesTab(entry->number, false, entry->type != CallLogEntry::Outgoing);
}

void Calls::OnCopy()
{
    if (const CallLogEntry* entry = FirstSelected())
        CopyToClipboard(entry->number);
}

void Calls::OnDelete()
{
    int row = -1;
    // The selection is looked up afresh on each pass because removing a row shifts those below it:
    // with rows 3 and 5 selected, removing 3 turns 5 into 4. The loop ends when no selected row is
    // left.
    while (CallLogEntry* entry = FirstSelected(&row)) {
        entry->number.clear();   // stored as "null": the ring keeps its order
        IniFile ini(appSettings.iniFile);
        // The key stays in use, holding "null", which ReadCallLog skips. Were key 500 missing with
        // a stop of 200, reading would end there and 501 to 999 would not be loaded.
        if (!CallLog::WriteCallEntry(*entry, ini))
            MessageBox::show(Translate(QStringLiteral("The call log could not be written to %1.")).arg(appSettings.iniFile),
                             QMessageBox::Ok, QMessageBox::Warning, QMessageBox::NoButton, this);
        // Has to come before Remove, which destroys the entry whose key is read here.
        callIdsByKey.remove(entry->key);
        model->Remove(row);
    }
}

bool Calls::ExportCalls(const QString& path, bool xml, QString* error)
{
    std::vector<const CallLogEntry*> entries;
    // Rows are counted in the list's own model and mapped back through SourceRow, so the file
    // follows the order on screen and holds only what is loaded.
    QAbstractItemModel* shown = list->model();
    entries.reserve(size_t(shown->rowCount()));
    for (int viewRow = 0; viewRow < shown->rowCount(); ++viewRow)
        if (const CallLogEntry* entry = model->Entry(list->SourceRow(shown->index(viewRow, 0))))
            entries.push_back(entry);

    if (xml) {
        QSaveFile file(path);
        const QByteArray bytes = CallsXml(entries);
        // QSaveFile writes to a temporary file and replaces the target on commit, so a failure at
        // any of the three steps leaves an existing file as it was.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            if (error)
                *error = file.errorString();
            return false;
        }
        return true;
    }

    CCSVFile csv;
    csv.codePage = CStdioFileEx::kUtf8;
    if (!csv.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite, error))
        return false;
    bool written = csv.WriteRow({QStringLiteral("Type"), QStringLiteral("Name"), QStringLiteral("Number"),
                                 QStringLiteral("Time"), QStringLiteral("Duration"), QStringLiteral("Info")});
    for (const CallLogEntry* entry : entries) {
        // Stops at the first failed row, so the error text fetched below belongs to that failure.
        if (!written)
            break;
        written = csv.WriteRow({TypeWord(entry->type), entry->name, entry->number, QString::number(entry->time),
                                QString::number(entry->duration), entry->info});
    }
    if (!written && error)
        *error = csv.ErrorString();
    // The file is closed even after a failed write, but then without the error pointer, so that a
    // closing error cannot replace the first one.
    const bool closed = csv.Close(written ? error : nullptr);
    return written && closed;
}

void Calls::OnExport()
{
    bool xml = false;
    QString path;
    if (exportPathProvider()) {
        path = exportPathProvider()(&xml);
    } else {
        path = ChooseExportPath(this, QStringLiteral("Calls"), &xml);
    }
    // An empty path means the choice was cancelled. Returning before ClearFilter leaves the filter
    // as the user set it.
    if (path.isEmpty())
        return;
    // The xml flag alone decides the format: "log" becomes "log.csv" or "log.xml", while a suffix
    // already typed is kept whatever the format.
    if (QFileInfo(path).suffix().isEmpty())
        path += xml ? QStringLiteral(".xml") : QStringLiteral(".csv");

    ClearFilter();   // every entry of the log is exported
    QString error;
    if (!ExportCalls(path, xml, &error))
        MessageBox::show(Translate(QStringLiteral("Cannot write the file %1: %2")).arg(path, error), QMessageBox::Ok,
                         QMessageBox::Warning, QMessageBox::NoButton, this);
}

QMenu* Calls::BuildContextMenu()
{
    auto* menu = new QMenu(this);
    // popup() returns while the menu is still open, so the menu deletes itself on closing; callers
    // must not keep the pointer beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool selected = FirstSelected() != nullptr;
    auto add = [&](const char* text, const char* name, auto slot) {
        QAction* action = menu->addAction(Translate(QString::fromLatin1(text)), this, slot);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    QList<QAction*> needSelection;
    needSelection << add("Call", "callsMenuCall", [this] { OnCall(false); });
    if (!appSettings.disableVideo)
        needSelection << add("Video Call", "callsMenuVideoCall", [this] { OnCall(true); });
    if (!appSettings.disableMessaging)
        needSelection << add("Message", "callsMenuMessage", [this] { OnMessage(); });
    menu->addSeparator();
    needSelection << add("Copy", "callsMenuCopy", [this] { OnCopy(); });
    needSelection << add("Delete", "callsMenuDelete", [this] { OnDelete(); });
    // Export is not in this list and stays enabled without a selection, since it covers the whole
    // log.
    for (QAction* action : needSelection)
        action->setEnabled(selected);
    menu->addSeparator();
    add("Export", "callsMenuExport", [this] { OnExport(); });
    return menu;
}

void Calls::ShowContextMenu(const QPoint& globalPos)
{
    BuildContextMenu()->popup(globalPos);
}
