// CSV records: commas, double quotes doubled inside quoted fields, line feeds between records.
#include "contacts/CCSVFile.h"

namespace {

qsizetype TrimmedEnd(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].isSpace())
        --end;
    return end;
}

} // namespace

QString CCSVFile::FormatRow(const QStringList& fields)
{
    QString row;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            row += QLatin1Char(',');
        const QString& field = fields[i];
        // Line breaks are quoted too, so that a reader never splits the record.
        const bool quoted = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"'))
            || field.contains(QLatin1Char('\r')) || field.contains(QLatin1Char('\n'));
        if (!quoted) {
            row += field;
            continue;
        }
        row += QLatin1Char('"');
        for (QChar c : field) {
            if (c == QLatin1Char('"'))
                row += QLatin1Char('"');
            row += c;
        }
        row += QLatin1Char('"');
    }
    row += QLatin1Char('\n');
    return row;
}

bool CCSVFile::WriteRow(const QStringList& fields)
{
    return WriteString(FormatRow(fields));
}

bool CCSVFile::ReadRow(QStringList& fields)
{
    QString line, ending;
    if (!ReadLine(line, ending))
        return false;

    QStringList row;
    QString field;
    bool inQuotes = false;
    qsizetype pos = 0;
    while (pos < line.size() && line[pos].isSpace())
        ++pos;
    for (;;) {
        // Trailing white space ends the line, unless it sits inside an open quoted field.
        const qsizetype end = TrimmedEnd(line);
        while (pos < end) {
            if (inQuotes) {
                const QChar c = line[pos];
                if (c != QLatin1Char('"')) {
                    field += c;
                    ++pos;
                } else if (pos + 1 < end && line[pos + 1] == QLatin1Char('"')) {
                    field += c;
                    pos += 2;
                } else {
                    // The closing quote; the character after it (normally the comma) is skipped.
                    row.append(field);
                    field.clear();
                    inQuotes = false;
                    pos += pos + 1 < end ? 2 : 1;
                }
            } else if (line[pos] == QLatin1Char('"')) {
                inQuotes = true;
                ++pos;
            } else {
                qsizetype comma = line.indexOf(QLatin1Char(','), pos);
                if (comma < 0 || comma >= end)
                    comma = end;
                row.append(line.mid(pos, comma - pos));
                pos = comma < end ? comma + 1 : end;
            }
        }
        if (!inQuotes)
            break;
        // An open quoted field takes the line break and goes on with the next line; at the end
        // of the file it takes the rest.
        field += line.mid(end);
        QString next, nextEnding;
        if (!ReadLine(next, nextEnding)) {
            row.append(field);
            break;
        }
        field += ending;
        line = next;
        ending = nextEnding;
        pos = 0;
    }
    fields = row;
    return true;
}
