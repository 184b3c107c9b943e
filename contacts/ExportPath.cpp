// The export save dialog.
#include "contacts/ExportPath.h"

#include "settings/LanguagePack.h"

#include <QFileDialog>
#include <QFileInfo>

// On cancel the xml flag is not written and keeps the caller's value.
QString ChooseExportPath(QWidget* parent, const QString& defaultName, bool* xml)
{
    const QString csvFilter = Translate(QStringLiteral("CSV Files")) + QStringLiteral(" (*.csv)");
    const QString xmlFilter = Translate(QStringLiteral("XML Files")) + QStringLiteral(" (*.xml)");
    QFileDialog dialog(parent, QString(), defaultName, csvFilter + QStringLiteral(";;") + xmlFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // The dialog adds the suffix only to a name typed without one, so it must follow the filter:
    // "calls" becomes calls.csv or calls.xml. The comparison uses the whole filter text, so
    // xmlFilter must be the very string given to the dialog.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, xmlFilter](const QString& filter) {
        dialog.setDefaultSuffix(filter == xmlFilter ? QStringLiteral("xml") : QStringLiteral("csv"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    *xml = dialog.selectedNameFilter() == xmlFilter;
    return dialog.selectedFiles().first();
}
