// The application's file and folder choosers. Tests answer them in advance, without a window.
#pragma once

#include <QString>

class QWidget;

class FileDialog
{
public:
    /// Asks for an existing file. @return its full path, empty when the user cancelled
    /// @param filter  Qt's filter text, e.g. "WAV Files (*.wav)"
    static QString openFile(QWidget* parent, const QString& startDir, const QString& filter,
                            const QString& defaultSuffix);
    /// Asks for a folder. @return its path, empty when the user cancelled
    static QString folder(QWidget* parent, const QString& startDir);

    /// Tests: the next chooser is not shown; it answers path (empty: cancelled) and keeps
    /// the folder it would have started in for lastStartDir().
    static void setNextAnswer(const QString& path);
    /// Tests: the start folder the last chooser was given.
    static QString lastStartDir();
};
