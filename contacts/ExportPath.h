// The save dialog of the contacts and call-log exports: CSV or XML, the extension added.
#pragma once

#include <QString>

class QWidget;

/// Asks for the export file (filters "CSV Files" and "XML Files", default extension "csv").
/// @param defaultName  the file name offered
/// @param xml          receives whether the XML filter was chosen
/// @return the path with its extension, empty when cancelled
QString ChooseExportPath(QWidget* parent, const QString& defaultName, bool* xml);
