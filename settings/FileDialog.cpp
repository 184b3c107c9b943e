// The application's file and folder choosers and their test hooks.
#include "settings/FileDialog.h"

#include <QFileDialog>

#include <optional>

namespace {

// Each chooser first asks takeAnswer for a prepared answer and opens a Qt dialog only when there
// is none. The answer and the last start folder are shared by both choosers and have no lock. The
// optional keeps "nothing prepared" apart from an empty path, which stands for a cancelled dialog.
std::optional<QString> nextAnswer;
QString startDirSeen;

std::optional<QString> takeAnswer(const QString& startDir)
{
    startDirSeen = startDir;
    std::optional<QString> answer;
    // The swap leaves nextAnswer unset, so a prepared answer serves one chooser only.
    answer.swap(nextAnswer);
    return answer;
}

} // namespace

QString FileDialog::openFile(QWidget* parent, const QString& startDir, const QString& filter,
                             const QString& defaultSuffix)
{
    if (std::optional<QString> answer = takeAnswer(startDir))
        return *answer;
    QFileDialog dialog(parent, QString(), startDir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

QString FileDialog::folder(QWidget* parent, const QString& startDir)
{
    if (std::optional<QString> answer = takeAnswer(startDir))
        return *answer;
    return QFileDialog::getExistingDirectory(parent, QString(), startDir, QFileDialog::ShowDirsOnly);
}

void FileDialog::setNextAnswer(const QString& path)
{
    nextAnswer = path;
}

QString FileDialog::lastStartDir()
{
    return startDirSeen;
}
