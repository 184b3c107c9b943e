// The language pack: loading "langpack_*.txt", Translate, and the translators of widget trees
// and menus.
#pragma once

#include <QString>
#include <cstdint>

class QMenu;
class QWidget;

/// One translated text of the loaded pack. The English text itself is not kept.
struct LangPackEntry {
    uint32_t order = 0;   ///< 1 for the first entry line of the file, 2 for the next...
    uint32_t hash = 0;    ///< LangPackHash of the English text's bytes in the file
    QString translation;
    QString conversions;  ///< PrintfConversions of the translation
};

/// Descriptive header values of the loaded pack, cut to their limits. Nothing depends on them.
struct LangPackInfo {
    QByteArray language;          ///< "Language", at most 63 bytes
    QByteArray lastModifiedUsing; ///< "Last-Modified-Using", at most 63 bytes
    QByteArray authors;           ///< "Authors", at most 255 bytes
    QByteArray authorEmail;       ///< "Author-email", at most 127 bytes
};

/// Results of ReadLangPackFile.
enum LangPackResult {
    LangPackLoaded = 0,
    LangPackCannotOpen = 1,
    LangPackBadFirstLine = 2,
    LangPackBadHeaderLine = 3,
};

/// True when the loaded pack asks for right-to-left layout; windows read it when they are made.
extern bool languageRtl;

/// Loads the first "langpack_*.txt" (by sorted name) found in programDir, else in dataDir.
/// Clears languageRtl and any previous pack first. Finding none leaves the program in English.
void LoadLangPack(const QString& programDir, const QString& dataDir);

/// The same for the program's folder (appSettings.programDir) and the installed data folder.
/// Run once when the main window is made, before any window translates itself.
void LoadLangPack();

/// Reads one pack into the table, replacing the previous one. See LangPackResult. On 2 and 3
/// no entry is loaded, but an "RTL" line read before the bad line has taken effect.
int ReadLangPackFile(const QString& path);

/// Releases the table; afterwards every text is English and languageRtl is false.
void FreeLangPack();

/// Number of entries of the loaded pack (0 when none is loaded).
int langPackCount();

/// Header values of the loaded pack.
const LangPackInfo& langPackInfo();

/// The pack's translation of `text`, or `text` itself (sharing its data) when no pack is
/// loaded, the text is null, no entry has its hash, or the translation's printf conversions
/// differ from the text's (a translation must not change what a format reads).
QString Translate(const QString& text);

/// Translates a widget's own text: the contents of a read-only line edit, else the window title.
void TranslateWindowText(QWidget* widget);

/// Translates the texts of every descendant of `window`: labels, buttons (push, check, radio,
/// tool), group-box titles and read-only line edits. Lists, combo boxes and editable fields are
/// left alone.
void TranslateChildProc(QWidget* window);

/// Translates the action texts of one menu level. Of a text with a tab only the part before the
/// first tab is translated; the tab and the accelerator after it stay. Sub-menus are not entered.
void TranslateMenu(QMenu* menu);
