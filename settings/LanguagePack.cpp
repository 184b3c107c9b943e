// The language pack: the file reader, the entry table and its lookup, and the translators of
// widgets and menus.
#include "settings/LanguagePack.h"

#include "platform/AppPaths.h"
#include "settings/CodePage.h"
#include "settings/LocaleCodePage.h"
#include "settings/MurmurHash2.h"
#include "settings/PrintfConversions.h"
#include "settings/Settings.h"
#include "settings/TextEncoding.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

bool languageRtl = false;

namespace {

constexpr int kUtf8CodePage = int(CodePage::Utf8);
constexpr int kSystemCodePage = int(CodePage::System);

// The table is built and released on the user-interface thread while nothing translates;
// between those points it is only read, so Translate needs no lock.
std::vector<LangPackEntry>& entries()
{
    static std::vector<LangPackEntry> table;
    return table;
}

LangPackInfo& info()
{
    static LangPackInfo header;
    return header;
}

QByteArray trimmed(const QByteArray& line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && static_cast<unsigned char>(line[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(line[end - 1]) <= 0x20)
        --end;
    return line.mid(begin, end - begin);
}

// Lines of a file read in text mode: CR LF counts as LF, the LF is not part of the line.
std::vector<QByteArray> splitLines(QByteArray data)
{
    data.replace("\r\n", "\n");
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        lines.push_back(data.mid(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Resolves \n, \r, \t and \<any> (that character); a backslash at the end ends the line.
// The second byte of a double-byte character is never taken for a backslash.
QByteArray resolveEscapes(const QByteArray& line, int codePage)
{
    QByteArray out;
    out.reserve(line.size());
    const qsizetype n = line.size();
    auto copyChar = [&](qsizetype& i) {
        out += line[i];
        if (IsCodePageLeadByte(codePage, static_cast<unsigned char>(line[i])) && i + 1 < n)
            out += line[++i];
        ++i;
    };
    for (qsizetype i = 0; i < n;) {
        if (line[i] != '\\') {
            copyChar(i);
            continue;
        }
        if (i + 1 == n)
            break;
        ++i;
        switch (line[i]) {
        case 'n':
            out += '\n';
            ++i;
            break;
        case 'r':
            out += '\r';
            ++i;
            break;
        case 't':
            out += '\t';
            ++i;
            break;
        default:
            copyChar(i);
        }
    }
    return out;
}

bool onlySpacesAndLineEnds(const QByteArray& line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
}

// Converts one line of the pack to UTF-16; a code page that cannot be converted is read as the
// system's.
QString decodeLine(const QByteArray& bytes, unsigned codePage)
{
    if (CodePage::isUtf8(codePage))
        return QString::fromUtf8(bytes);
    QString text;
    if (CodePage::toUtf16(bytes, codePage, text))
        return text;
    if (CodePage::isUtf8(CodePage::System))
        return QString::fromUtf8(bytes);
    CodePage::toUtf16(bytes, CodePage::System, text);
    return text;
}

struct ParsedPack {
    std::vector<LangPackEntry> entries;
    LangPackInfo info;
};

// Reads the header from line 1 on; returns the index of the first entries line, or -1 after a
// line without ":". "RTL" takes effect at once; "Locale" sets the code page of a non-UTF-8 pack.
qsizetype readHeader(const std::vector<QByteArray>& lines, int& codePage, LangPackInfo& header)
{
    auto keep = [](QByteArray value, qsizetype limit) { return value.left(limit); };
    qsizetype i = 1;
    for (; i < qsizetype(lines.size()); ++i) {
        const QByteArray line = trimmed(lines[i]);
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('['))
            return i;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return -1;
        const QByteArray key = line.left(colon);
        const QByteArray value = trimmed(line.mid(colon + 1));
        if (key == "Language")
            header.language = keep(value, 63);
        else if (key == "Last-Modified-Using")
            header.lastModifiedUsing = keep(value, 63);
        else if (key == "Authors")
            header.authors = keep(value, 255);
        else if (key == "Author-email")
            header.authorEmail = keep(value, 127);
        else if (key == "RTL")
            languageRtl = value == "1";
        else if (key == "Locale" && codePage != kUtf8CodePage)
            codePage = LocaleAnsiCodePage(uint16_t(std::strtoul(value.constData(), nullptr, 16) & 0xFFFF));
    }
    return i;
}

// Reads the entries from line `first` on. Every entry kept has a translation.
std::vector<LangPackEntry> readEntries(const std::vector<QByteArray>& lines, qsizetype first, int codePage)
{
    std::vector<LangPackEntry> table;
    bool translated = false;
    uint32_t order = 0;
    for (qsizetype i = first; i < qsizetype(lines.size()); ++i) {
        QByteArray line = lines[i];
        if (onlySpacesAndLineEnds(line) || line.startsWith(';'))
            continue;
        if (line.endsWith('\r'))
            line.chop(1);
        line = resolveEscapes(line, codePage);
        if (line.size() >= 2 && line.startsWith('[') && line.endsWith(']')) {
            if (!table.empty() && !translated)
                table.pop_back();
            LangPackEntry entry;
            entry.order = ++order;
            entry.hash = LangPackHash(line.constData() + 1, size_t(line.size() - 2));
            table.push_back(std::move(entry));
            translated = false;
        } else if (!table.empty()) {
            QString& translation = table.back().translation;
            if (translated)
                translation += QLatin1Char('\n');
            translation += decodeLine(line, unsigned(codePage));
            translated = true;
        }
    }
    if (!table.empty() && !translated)
        table.pop_back();
    for (LangPackEntry& entry : table)
        entry.conversions = PrintfConversions(entry.translation);
    std::sort(table.begin(), table.end(), [](const LangPackEntry& a, const LangPackEntry& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.order < b.order;
    });
    return table;
}

int parsePack(const QByteArray& data, ParsedPack& pack)
{
    const std::vector<QByteArray> lines = splitLines(data);
    int codePage = kSystemCodePage;
    QByteArray firstLine = lines.empty() ? QByteArray() : lines.front();
    if (firstLine.startsWith("\xEF\xBB\xBF")) {
        codePage = kUtf8CodePage;
        firstLine.remove(0, 3);
    }
    if (trimmed(firstLine) != "Language Pack")
        return LangPackBadFirstLine;
    const qsizetype first = readHeader(lines, codePage, pack.info);
    if (first < 0)
        return LangPackBadHeaderLine;
    // A pack in the system's code page that is not valid UTF-8 under a UTF-8 locale is an
    // 8-bit pack: its bytes read as Windows-1252, as the system code page's text does elsewhere
    // (SystemCodePageToString), instead of as replacement characters.
    if (codePage == kSystemCodePage && CodePage::isUtf8(CodePage::System)
        && Utf8ToUtf16Length(data.constData(), data.size()) < 0)
        codePage = int(CodePage::Windows1252);
    pack.entries = readEntries(lines, first, codePage);
    return LangPackLoaded;
}

} // namespace

void FreeLangPack()
{
    std::vector<LangPackEntry>().swap(entries());
    info() = LangPackInfo();
    languageRtl = false;
}

int ReadLangPackFile(const QString& path)
{
    std::vector<LangPackEntry>().swap(entries());
    info() = LangPackInfo();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return LangPackCannotOpen;
    try {
        ParsedPack pack;
        const int result = parsePack(file.readAll(), pack);
        if (result == LangPackLoaded) {
            entries() = std::move(pack.entries);
            info() = std::move(pack.info);
        }
        return result;
    } catch (const std::bad_alloc&) {
        // Dropped as a whole: a half-read pack would mix languages.
        std::vector<LangPackEntry>().swap(entries());
        return LangPackCannotOpen;
    }
}

void LoadLangPack(const QString& programDir, const QString& dataDir)
{
    FreeLangPack();
    for (const QString& folder : {programDir, dataDir}) {
        if (folder.isEmpty())
            continue;
        const QDir dir(folder);
        const QStringList found = dir.entryList({QStringLiteral("langpack_*.txt")}, QDir::Files, QDir::Name);
        if (!found.isEmpty()) {
            ReadLangPackFile(dir.filePath(found.first()));
            return;
        }
    }
}

void LoadLangPack()
{
    LoadLangPack(appSettings.programDir, AppPaths::installDataDir());
}

int langPackCount()
{
    return int(entries().size());
}

const LangPackInfo& langPackInfo()
{
    return info();
}

QString Translate(const QString& text)
{
    const std::vector<LangPackEntry>& table = entries();
    if (table.empty() || text.isNull())
        return text;
    const uint32_t hash = LangPackHash(text);
    // Sorted by hash, then order: the first entry with the hash is the earliest in the file.
    const auto found = std::lower_bound(table.begin(), table.end(), hash,
                                        [](const LangPackEntry& e, uint32_t h) { return e.hash < h; });
    if (found == table.end() || found->hash != hash)
        return text;
    const bool plain = found->conversions.isEmpty() && !text.contains(QLatin1Char('%'));
    if (!plain && found->conversions != PrintfConversions(text))
        return text;
    return found->translation;
}

namespace {

// Sets the translation of a text property when it differs from the English text.
template <typename Widget, typename Get, typename Set>
void translateProperty(Widget* widget, Get get, Set set)
{
    const QString text = (widget->*get)();
    if (text.isEmpty()) // e.g. a label that shows a picture: setting a text would replace it
        return;
    const QString translated = Translate(text);
    if (translated != text)
        (widget->*set)(translated);
}

} // namespace

void TranslateWindowText(QWidget* widget)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        translateProperty(edit, &QLineEdit::text, &QLineEdit::setText);
    else
        translateProperty(widget, &QWidget::windowTitle, &QWidget::setWindowTitle);
}

void TranslateChildProc(QWidget* window)
{
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(child))
            translateProperty(label, &QLabel::text, &QLabel::setText);
        else if (auto* button = qobject_cast<QAbstractButton*>(child))
            translateProperty(button, &QAbstractButton::text, &QAbstractButton::setText);
        else if (auto* group = qobject_cast<QGroupBox*>(child))
            translateProperty(group, &QGroupBox::title, &QGroupBox::setTitle);
        else if (auto* edit = qobject_cast<QLineEdit*>(child); edit && edit->isReadOnly())
            translateProperty(edit, &QLineEdit::text, &QLineEdit::setText);
    }
}

void TranslateMenu(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        const QString text = action->text();
        if (action->isSeparator() || text.isEmpty())
            continue;
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        const QString translated = tab < 0 ? Translate(text) : Translate(text.left(tab)) + text.mid(tab);
        if (translated != text)
            action->setText(translated);
    }
}
