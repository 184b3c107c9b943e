// IniDocument: parsing, lookup and editing of ini lines by the profile rules.
#include "platform/IniDocument.h"

namespace {

// Holds an ini text as lines, so that edits leave the other lines, comments and blanks included,
// as they were. parse() sorts lines into a preamble and sections, with classify() splitting out
// keys and values; value() and setValue() then find them through hash indexes of folded names that
// point to the first of several duplicates. The indexes store positions, so each edit that moves
// lines or sections must rebuild them. Quotes are taken off only when value() returns, and only as
// a matching pair; stored lines and serialize() keep them.
QString stripQuotes(const QString& raw)
{
    if (raw.size() >= 2) {
        const QChar first = raw.front();
        if ((first == u'"' || first == u'\'') && raw.back() == first)
            return raw.mid(1, raw.size() - 2);
    }
    return raw;
}

} // namespace

IniDocument::Line IniDocument::classify(const QString& text)
{
    Line line;
    line.text = text;
    const QString t = text.trimmed();
    if (t.isEmpty() || t.front() == u';' || t.front() == u'[')
        return line;
    // Only the first "=" separates: "a=b=c" has the key "a" and the value "b=c". Lines without one
    // keep their text but are invisible to lookups.
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0)
        return line;
    line.isEntry = true;
    line.key = t.left(eq).trimmed();
    line.value = t.mid(eq + 1).trimmed();
    return line;
}

void IniDocument::Section::reindex()
{
    // QHash::insert replaces, so walk backwards to keep the first occurrence.
    keyIndex.clear();
    for (int i = int(lines.size()) - 1; i >= 0; --i)
        if (lines[i].isEntry)
            keyIndex.insert(fold(lines[i].key), i);
}

void IniDocument::reindexSections()
{
    m_sectionIndex.clear();
    for (int i = int(m_sections.size()) - 1; i >= 0; --i)
        m_sectionIndex.insert(fold(m_sections[i].name), i);
}

IniDocument IniDocument::parse(const QString& text)
{
    IniDocument doc;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // A final line break does not produce an extra empty line: for "a=1\n", start becomes 4, the
    // length of the text, and the loop ends.
    while (start < n) {
        qsizetype end = text.indexOf(u'\n', start);
        const bool last = end < 0;
        if (last)
            end = n;
        qsizetype stop = end;
        if (stop > start && text[stop - 1] == u'\r')
            --stop;
        const QString lineText = text.mid(start, stop - start);
        start = end + 1;

        const QString t = lineText.trimmed();
        if (!t.isEmpty() && t.front() == u'[') {
            Section s;
            const qsizetype close = t.indexOf(u']');
            // Text after "]" is not part of the name but survives in the header; without a "]" the
            // rest of the line is the name, so "[Main" gives "Main".
            s.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
            s.header = lineText;
            doc.m_sections.append(std::move(s));
        } else if (doc.m_sections.isEmpty()) {
            doc.m_preamble.append(classify(lineText));
        } else {
            doc.m_sections.back().lines.append(classify(lineText));
        }
    }
    for (Section& s : doc.m_sections)
        s.reindex();
    doc.reindexSections();
    return doc;
}

QString IniDocument::serialize() const
{
    QString out;
    // Ends each line with CR LF, the last one too, whatever line ends the parsed text had.
    const auto put = [&out](const QString& line) {
        out += line;
        out += QLatin1String("\r\n");
    };
    for (const Line& l : m_preamble)
        put(l.text);
    for (const Section& s : m_sections) {
        put(s.header);
        for (const Line& l : s.lines)
            put(l.text);
    }
    return out;
}

int IniDocument::findSection(const QString& name) const
{
    return m_sectionIndex.value(fold(name), -1);
}

// No value means that the section or key is absent; an entry such as "key=" gives an empty string
// instead.
std::optional<QString> IniDocument::value(const QString& section, const QString& key) const
{
    const int si = findSection(section);
    if (si < 0)
        return std::nullopt;
    const Section& s = m_sections[si];
    const auto it = s.keyIndex.constFind(fold(key));
    if (it == s.keyIndex.cend())
        return std::nullopt;
    return stripQuotes(s.lines[it.value()].value);
}

QStringList IniDocument::keys(const QString& section) const
{
    QStringList out;
    const int si = findSection(section);
    if (si < 0)
        return out;
    for (const Line& l : m_sections[si].lines)
        if (l.isEntry)
            out.append(l.key);
    return out;
}

QStringList IniDocument::sections() const
{
    QStringList out;
    for (const Section& s : m_sections)
        out.append(s.name);
    return out;
}

bool IniDocument::setValue(const QString& section, const QString& key, const QString& value)
{
    int si = findSection(section);
    if (si < 0) {
        Section s;
        s.name = section;
        s.header = u'[' + section + u']';
        m_sections.append(std::move(s));
        si = int(m_sections.size()) - 1;
        m_sectionIndex.insert(fold(section), si);
    }
    // Taken only after the append above, which may move the sections in memory.
    Section& s = m_sections[si];
    const auto it = s.keyIndex.constFind(fold(key));
    if (it != s.keyIndex.cend()) {
        Line& l = s.lines[it.value()];
        // Compares with the stored form, which is trimmed but still has its quotes: setting x
        // where the file has "x" in quotes counts as a change. The index stays valid because the
        // key and its position do not change.
        if (l.value == value.trimmed())
            return false;
        l = classify(l.key + u'=' + value); // keeps the key's spelling from the file
        return true;
    }
    // Append after the section's last non-blank line, so blank separators stay below it.
    qsizetype at = s.lines.size();
    // With the lines a=1, b=2 and two blanks, at goes from 4 to 2 and the new entry lands right
    // below b=2.
    while (at > 0 && s.lines[at - 1].text.trimmed().isEmpty())
        --at;
    s.lines.insert(at, classify(key + u'=' + value));
    s.reindex();
    return true;
}

bool IniDocument::removeKey(const QString& section, const QString& key)
{
    const int si = findSection(section);
    if (si < 0)
        return false;
    Section& s = m_sections[si];
    const QString folded = fold(key);
    // Removes all duplicates of the key; if only the first went, reindex() would bring the next
    // one to light and the key would still have a value.
    const qsizetype removed = s.lines.removeIf(
        [&folded](const Line& l) { return l.isEntry && fold(l.key) == folded; });
    if (removed == 0)
        return false;
    s.reindex();
    return true;
}

bool IniDocument::removeSection(const QString& section)
{
    const QString folded = fold(section);
    // Sections that repeat the name go as well, for the same reason as in removeKey(). Those
    // behind them move up, so the section index has to be rebuilt; the key indexes inside each
    // section are unaffected.
    const qsizetype removed =
        m_sections.removeIf([&folded](const Section& s) { return fold(s.name) == folded; });
    if (removed == 0)
        return false;
    reindexSections();
    return true;
}
