// Calls: the call-log tab. Lists the ring of the section "Calls", filters it, logs the calls
// the call handling reports (found again by their Call-ID), calls back, copies, deletes and
// exports.
#pragma once

#include "contacts/CallLogEntry.h"
#include "main/CBaseDialog.h"

#include <QHash>

#include <functional>
#include <memory>

class CListCtrl_SortItemsEx;
class CallLogModel;
class IniFile;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;

class Calls : public CBaseDialog
{
    Q_OBJECT
public:
    explicit Calls(QWidget* parent);
    ~Calls() override;

    /// The page of the running main window, or null.
    static Calls* Instance();

    void OnInitDialog() override;
    bool PreTranslateMessage(QKeyEvent* event) override;

    // ---- storage (CallsStorage.cpp) ------------------------------------------------------
    /// Logs a call, or changes the type of the entry the Call-ID already has.
    /// @param type  0 outgoing, 1 incoming, 2 missed
    void AddCall(const QString& address, const QString& name, int type, const QString& sipCallId);
    void SetDuration(int seconds, const QString& sipCallId);
    void SetInfo(const QString& info, const QString& sipCallId);
    /// Fills the list from the settings file with the entries the filter lets through.
    void LoadCalls();
    /// The key for the next call (peek: the newest key) after re-reading "callsLastKey".
    int NextCallKey(bool peek);
    int NextCallKey(bool peek, const IniFile& ini);
    /// The list row of the entry with the Call-ID (after emptying a set filter), or -1.
    int FindCallItem(const QString& sipCallId);
    /// True when the filter box hides the entry; with no entry, true when a filter is set.
    bool IsFiltered(const CallLogEntry* entry) const;
    /// Formats the time column again when the date changed since it was last formatted.
    void RefreshTimes();

    // ---- commands (CallsCommands.cpp) ------------------------------------------------------
    void DefaultAction();
    void OnCall(bool video);
    void OnMessage();
    void OnCopy();
    void OnDelete();
    void OnExport();
    /// Writes every entry, in list order, as CSV or XML; false with the reason on failure.
    bool ExportCalls(const QString& path, bool xml, QString* error);
    /// The context menu at a point of the page (global coordinates).
    void ShowContextMenu(const QPoint& globalPos);
    /// The menu ShowContextMenu opens, built for the current selection.
    QMenu* BuildContextMenu();

    /// Tests: answers the export's file dialog (empty path: cancelled).
    static void SetExportPathProvider(std::function<QString(bool* xml)> provider);

    CListCtrl_SortItemsEx* list = nullptr;
    CallLogModel* model = nullptr;
    QLineEdit* filterBox = nullptr;
    QLabel* searchIcon = nullptr;
    int lastKey = -1;
    int shownDay = 0;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void OnFilterChanged();
    void OnColumnResized(int column, int oldWidth, int newWidth);
    /// The entry of the first selected row and its source row, or null.
    CallLogEntry* FirstSelected(int* row = nullptr) const;
    /// Sets the filter text without reloading twice; reloads when it changed.
    void ClearFilter();
    /// Changes the entry of the Call-ID, shows and writes it; nothing when none has it.
    void UpdateEntry(const QString& sipCallId, const std::function<void(CallLogEntry&)>& change);

    int dateTimerId = 0;
    /// The Call-IDs of the entries logged in this run, by key: the file does not hold them,
    /// and a reload (a filter change) must not lose them, or the call's end would log it anew.
    QHash<int, QString> callIdsByKey;
};
