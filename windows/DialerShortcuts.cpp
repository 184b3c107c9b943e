// Dialer: the shortcut buttons, one per entry of the shortcut list, in a column at the right
// edge of the page or in rows of the full width below the keypad's layout. The main window
// decides at start whether they exist and where, and makes room for them.
#include "windows/Dialer.h"

#include "main/CmainDlg.h"
#include "settings/LanguagePack.h"
#include "settings/Shortcut.h"

#include <QPushButton>

namespace {

constexpr int kBottomRowHeight = 25;     // pixels per bottom row
constexpr int kSideColumnLeft = 138;     // the column's left edge, from the page's right edge
constexpr int kSideColumnRight = 4;      // its right edge, from the page's right edge

} // namespace

void Dialer::CreateShortcutButtons(bool initial)
{
    if (!mainDialog || !mainDialog->shortcutsEnabledAtStart)
        return;
    const QSize remembered = size();
    if (!initial) {
        ResizeForLayout(initialSize, remembered);
        for (QPushButton* button : shortcutButtons) {
            RemoveAnchor(button);
            delete button;
        }
        shortcutButtons.clear();
    }

    const int count = int(qMin(shortcuts.size(), qsizetype(kMaxShortcuts)));
    const QFontMetrics fm(font());
    const bool bottom = mainDialog->shortcutsBottomAtStart;
    // In dialog units: the rows' side margin 4, the column's band from 2 down to 1 above the bottom.
    const QRect units = DialogRect(fm, 4, 2, 0, 1);
    const int margin = units.x();
    const int bandTop = units.y();
    const int band = height() - units.height() - bandTop;
    const int rowHeight = count > 0 ? band / count : 0;
    const int firstRow = count > 0 ? bandTop + band % count / 2 : 0;
    const int share = count > 0 ? 100 / count : 0;

    for (int i = 0; i < count; ++i) {
        auto* button = new QPushButton(Translate(shortcuts[i].label), this);
        button->setObjectName(QStringLiteral("shortcut%1").arg(i));
        button->setProperty("commandId", kShortcutCommand + i);
        button->setFont(font());
        if (bottom) {
            const int top = layoutBottom->geometry().bottom() + 1 + i * kBottomRowHeight;
            button->setGeometry(margin, top, width() - 2 * margin, kBottomRowHeight);
        } else {
            button->setGeometry(width() - kSideColumnLeft, firstRow + i * rowHeight,
                                kSideColumnLeft - kSideColumnRight, rowHeight);
        }
        button->show();
        const int id = kShortcutCommand + i;
        connect(button, &QPushButton::clicked, this, [this, id] { OnShortcutButton(id); });
        if (bottom)
            AddAnchor(button, 0, 100, 100, 0);
        else
            AddAnchor(button, 100, i * share, 0, share);
        shortcutButtons.push_back(button);
    }

    if (!initial)
        ResizeForLayout(remembered, initialSize);
}

void Dialer::OnShortcutButton(int id)
{
    const int index = id - kShortcutCommand;
    if (index >= 0 && index < shortcuts.size())
        ExecuteShortcut(shortcuts[index]);
}
