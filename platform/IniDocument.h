// IniDocument: the lines of an ini file in memory, with the profile rules for finding,
// replacing, appending and deleting keys and sections. No file access here (see IniFile).
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class IniDocument
{
public:
    /// Splits text into lines (LF or CR LF) and classifies each one.
    static IniDocument parse(const QString& text);

    /// The document as text; every line, kept as read unless edited, ends with CR LF.
    QString serialize() const;

    /// Value of a key with a pair of enclosing quotes removed; nullopt when missing.
    /// Names match without regard to case; the first section of that name counts.
    std::optional<QString> value(const QString& section, const QString& key) const;
    /// Key names of the section in file order; empty when the section is missing.
    QStringList keys(const QString& section) const;
    QStringList sections() const;

    // Edits return true when the document changed. Names must already be valid
    // (IniFile checks them); the value must hold no line break.
    /// Replaces the key's value in place, or appends the key at the end of its section,
    /// creating the section at the end of the document.
    bool setValue(const QString& section, const QString& key, const QString& value);
    /// Deletes every line of the key in the section.
    bool removeKey(const QString& section, const QString& key);
    /// Deletes every section of that name with all its lines.
    bool removeSection(const QString& section);

private:
    struct Line
    {
        QString text;   // as in the file, without line end
        QString key;    // entry lines: the key as written, trimmed
        QString value;  // entry lines: the raw value, trimmed, quotes kept
        bool isEntry = false;
    };
    struct Section
    {
        QString name;                 // as written in the header, trimmed
        QString header;               // the header line as in the file
        QList<Line> lines;            // lines after the header up to the next one
        QHash<QString, int> keyIndex; // folded key -> first entry line
        void reindex();
    };

    static Line classify(const QString& text);
    static QString fold(const QString& name) { return name.toCaseFolded(); }
    int findSection(const QString& name) const;
    void reindexSections();

    QList<Line> m_preamble; // lines before the first section header
    QList<Section> m_sections;
    QHash<QString, int> m_sectionIndex; // folded name -> first section of that name
};
