// Calls: the page, its list and filter box, the column widths and the date refresh.
#include "contacts/Calls.h"

#include "contacts/CListCtrl_SortItemsEx.h"
#include "contacts/CallLogModel.h"
#include "main/CmainDlg.h"
#include "main/Icons.h"
#include "main/TimerIds.h"
#include "settings/LanguagePack.h"
#include "settings/Settings.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimerEvent>

namespace {

// Builds the call-log page and routes its timer, key and menu events to the page's commands. The
// constructor creates the widgets and registers the page for Instance(); OnInitDialog then anchors
// them, restores the column widths, connects the signals, loads the list and starts the date
// timer. Each filter edit reloads the list through LoadCalls. A changed column width goes into
// appSettings and asks the main window for a delayed save.
Calls* currentPage = nullptr;

constexpr int kDefaultWidths[] = {160, 100, 135, 70, 120};
constexpr int kDateRefreshMs = 300000;

// Returns a pointer so that the same lookup serves reading and writing a width. The array follows
// the order of CallLogModel's columns; other column numbers give null.
int* StoredWidth(int column)
{
    int* widths[] = {&appSettings.callsWidth0, &appSettings.callsWidth1, &appSettings.callsWidth2,
                     &appSettings.callsWidth3, &appSettings.callsWidth4};
    return column >= 0 && column < 5 ? widths[column] : nullptr;
}

} // namespace

Calls::Calls(QWidget* parent) : CBaseDialog(parent)
{
    setObjectName(QStringLiteral("pageCalls"));
    resize(240, 400);
    currentPage = this;

    model = new CallLogModel(this);
    list = new CListCtrl_SortItemsEx(this);
    list->setObjectName(QStringLiteral("callsList"));
    list->SetSourceModel(model);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::NoContextMenu);   // the page's own menu handles it

    searchIcon = new QLabel(this);
    searchIcon->setObjectName(QStringLiteral("callsSearchIcon"));
    searchIcon->setPixmap(AppPixmap(181, 16));
    filterBox = new QLineEdit(this);
    filterBox->setObjectName(QStringLiteral("callsFilter"));
    filterBox->setClearButtonEnabled(false);

    const int boxHeight = filterBox->sizeHint().height();
    list->setGeometry(0, 0, width(), height() - boxHeight - 4);
    // Centres the 16-pixel icon on the filter box: a box 24 high puts it (24 - 16) / 2 = 4 pixels
    // below the box's top.
    searchIcon->setGeometry(2, height() - boxHeight - 2 + (boxHeight - 16) / 2, 16, 16);
    filterBox->setGeometry(22, height() - boxHeight - 2, width() - 24, boxHeight);
}

Calls::~Calls()
{
    // A page created later may have taken over the pointer, and destroying the older one must not
    // clear it.
    if (currentPage == this)
        currentPage = nullptr;
    if (mainDialog && mainDialog->pageCalls == this)
        mainDialog->pageCalls = nullptr;
}

Calls* Calls::Instance()
{
    return currentPage;
}

void Calls::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    AddAnchor(list, 0, 0, 100, 100);
    AddAnchor(searchIcon, 0, 100, 0, 0);
    AddAnchor(filterBox, 0, 100, 100, 0);

    shownDay = 0;
    QHeaderView* header = list->header();
    for (int column = 0; column < 5; ++column) {
        const int stored = *StoredWidth(column);
        // A width of zero or less counts as not set, so a stored 0 for column 2 gives 135.
        header->resizeSection(column, stored > 0 ? stored : kDefaultWidths[column]);
    }
    // Connected only after the widths are restored; otherwise each resizeSection above could call
    // OnColumnResized and request a save.
    connect(header, &QHeaderView::sectionResized, this, &Calls::OnColumnResized);
    connect(filterBox, &QLineEdit::textChanged, this, &Calls::OnFilterChanged);
    connect(list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            DefaultAction();
    });

    LoadCalls();
    dateTimerId = startTimer(kDateRefreshMs);
}

void Calls::OnColumnResized(int column, int, int newWidth)
{
    if (int* stored = StoredWidth(column)) {
        *stored = newWidth;
        if (mainDialog)
            mainDialog->SetTimer(IDT_SAVE_SETTINGS, SaveSettingsDelayMs, true);
    }
}

void Calls::OnFilterChanged()
{
    LoadCalls();
}

void Calls::ClearFilter()
{
    if (!filterBox->text().isEmpty())
        filterBox->clear();   // textChanged reloads the list
}

void Calls::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == dateTimerId)
        RefreshTimes();
    else
        CBaseDialog::timerEvent(event);
}

bool Calls::PreTranslateMessage(QKeyEvent* event)
{
    if (event->type() == QEvent::KeyPress && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const int key = event->key();
        // Tested before the base class sees the key. Escape in the filter box is used up here even
        // when the box is already empty, so it does not hide the window.
        if (key == Qt::Key_Escape && filterBox->hasFocus()) {
            ClearFilter();
            return true;
        }
        if (CBaseDialog::PreTranslateMessage(event))
            return true;
        if (key == Qt::Key_Escape) {
            // The pages' Cancel: the main window goes out of sight.
            if (window() != this)
                window()->hide();
            // The key counts as handled even when the page is its own window and nothing was
            // hidden.
            return true;
        }
        // Enter is the page's OK, wherever the focus is on it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            DefaultAction();
            return true;
        }
        return false;
    }
    return CBaseDialog::PreTranslateMessage(event);
}

void Calls::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QModelIndexList selected = list->selectionModel()->selectedRows();
        if (selected.isEmpty()) {
            at = mapToGlobal(QPoint(-1 + 10, -1 + 26));
        } else {
            // A menu opened by key appears at the first selected row, 40 pixels right of and 8
            // below its corner, rather than at the event's position.
            const QRect item = list->visualRect(selected.first());
            at = list->viewport()->mapToGlobal(item.topLeft() + QPoint(40, 8));
        }
    } else if (!rect().contains(mapFromGlobal(at))) {
        CBaseDialog::contextMenuEvent(event);
        return;
    }
    ShowContextMenu(at);
}
