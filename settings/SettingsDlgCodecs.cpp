// SettingsDlg: the available and enabled audio codecs, moved between the lists and ordered.
// Each entry shows the codec's label and keeps its id.
#include "settings/SettingsDlg.h"

#include "settings/Settings.h"
#include "settings/SettingsDlgHooks.h"

#include <QListWidget>
#include <QSet>

namespace {

// Fills the two codec lists, moves entries within and between them, and reads the enabled order
// back as text. The list widgets themselves hold the state: each item carries its codec id as
// data, and a move passes on the item itself, so the id travels with the label. FillCodecLists
// depends on running and codecLabels, which OnInitDialog sets before it calls it.
// EnabledCodecsText writes the ids in row order, in the same form that FillCodecLists splits.
constexpr const char* kKnownCodecs =
    "PCMA/8000/1 PCMU/8000/1 opus/48000/2 G722/16000/1 G7221/16000/1 G7221/32000/1 G723/8000/1 "
    "G729/8000/1 GSM/8000/1 AMR/8000/1 AMR-WB/16000/1 iLBC/8000/1 speex/32000/1 speex/16000/1 "
    "speex/8000/1 SILK/24000/1 SILK/16000/1 SILK/12000/1 SILK/8000/1 L16/44100/1 L16/44100/2";

constexpr int kCodecIdRole = Qt::UserRole;

// Moves row `from` of one list to the end of another; the source then selects the same
// place, or the one before when the last entry went.
void MoveItem(QListWidget* source, QListWidget* target)
{
    const int row = source->currentRow();
    if (row < 0)
        return;
    // takeItem hands over the item without deleting it, and addItem makes the target its owner.
    QListWidgetItem* item = source->takeItem(row);
    target->addItem(item);
    // When row 2 of three is taken, two remain and min(2, 1) selects row 1. An emptied list has
    // nothing to select.
    if (source->count() > 0)
        source->setCurrentRow(std::min(row, source->count() - 1));
}

} // namespace

bool SettingsDlg::IsKnownCodec(const QString& id)
{
    // Built at the first call and kept for later ones. The ids must stay separated by single
    // spaces, since split keeps empty parts and a double space would make the empty id known.
    static const QSet<QString> known = [] {
        QSet<QString> ids;
        for (const QString& id : QString::fromLatin1(kKnownCodecs).split(QLatin1Char(' ')))
            ids.insert(id);
        return ids;
    }();
    return known.contains(id);
}

QString SettingsDlg::CodecLabel(const QString& id) const
{
    // Ids stand at even places with their label behind them. The bound i + 1 leaves out a last id
    // without a label, and an empty result means that no label was found.
    for (qsizetype i = 0; i + 1 < codecLabels.size(); i += 2)
        if (codecLabels[i] == id)
            return codecLabels[i + 1];
    return {};
}

void SettingsDlg::AddCodecItem(QListWidget* list, const QString& id)
{
    const QString label = CodecLabel(id);
    auto* item = new QListWidgetItem(label.isEmpty() ? id : label);
    item->setData(kCodecIdRole, id);
    list->addItem(item);
}

void SettingsDlg::FillCodecLists()
{
    availableCodecs->clear();
    enabledCodecs->clear();
    QSet<QString> enabled, available;
    if (running) {
        const std::vector<SettingsCodec> codecs =
            settingsDlgHooks().audioCodecs ? settingsDlgHooks().audioCodecs() : std::vector<SettingsCodec>();
        for (const SettingsCodec& codec : codecs) {
            if (!IsKnownCodec(codec.id))
                continue;
            const bool g711 = codec.id == QLatin1String("PCMA/8000/1") || codec.id == QLatin1String("PCMU/8000/1");
            // With no stored order, only the two G711 ids count as enabled: GSM/8000/1 at priority
            // 128 then goes to the available list. A codec without a label is not enabled either,
            // and the loop over codecLabels at the end does not show it.
            if (codec.priority != 0 && (!appSettings.audioCodecs.isEmpty() || g711) && !CodecLabel(codec.id).isEmpty()) {
                if (!enabled.contains(codec.id)) {
                    enabled.insert(codec.id);
                    AddCodecItem(enabledCodecs, codec.id);
                }
            } else {
                available.insert(codec.id);
            }
        }
    } else {
        // The stack is stopped: the stored order stands, and every other known codec of the
        // label list can be enabled.
        for (const QString& id : appSettings.audioCodecs.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Stored ids are not checked against the known ones. One without a label is shown by
            // its id, so EnabledCodecsText still returns it.
            if (!enabled.contains(id)) {
                enabled.insert(id);
                AddCodecItem(enabledCodecs, id);
            }
        }
        for (qsizetype i = 0; i + 1 < codecLabels.size(); i += 2)
            if (IsKnownCodec(codecLabels[i]) && !enabled.contains(codecLabels[i]))
                available.insert(codecLabels[i]);
    }
    // Available codecs appear in the order of the label list, not of the stack. listed guards
    // against an id that has two labels, and an id found both enabled and available stays enabled
    // only.
    QSet<QString> listed;
    for (qsizetype i = 0; i + 1 < codecLabels.size(); i += 2) {
        const QString& id = codecLabels[i];
        if (available.contains(id) && !enabled.contains(id) && !listed.contains(id)) {
            listed.insert(id);
            AddCodecItem(availableCodecs, id);
        }
    }
}

void SettingsDlg::OnCodecMove(int delta)
{
    if (delta == -1)
        MoveItem(availableCodecs, enabledCodecs);
    else
        MoveItem(enabledCodecs, availableCodecs);
}

void SettingsDlg::OnCodecOrder(int delta)
{
    const int row = enabledCodecs->currentRow();
    if (row < 0)
        return;
    const int to = delta == -1 ? row - 1 : row + 1;
    if (to < 0 || to >= enabledCodecs->count())
        return;
    // The place stays right after the removal: moving row 1 down takes it out, the old row 2
    // becomes row 1, and inserting at 2 puts the item behind it.
    QListWidgetItem* item = enabledCodecs->takeItem(row);
    enabledCodecs->insertItem(to, item);
    // Taking the item out moved the selection to a neighbour. Selecting it again lets repeated
    // clicks carry the same codec further.
    enabledCodecs->setCurrentRow(to);
}

QString SettingsDlg::EnabledCodecsText() const
{
    QString text;
    for (int row = 0; row < enabledCodecs->count(); ++row)
        text += enabledCodecs->item(row)->data(kCodecIdRole).toString() + QLatin1Char(' ');
    return text.trimmed();
}
