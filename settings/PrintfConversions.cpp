// The printf conversions of a text, to tell whether a translation reads the same arguments.
#include "settings/PrintfConversions.h"

namespace {

// Reduces a format text to a list of tokens that can be compared as strings. The outer loop finds
// each "%", and a second index runs ahead through the optional parts in printf's order. Only parts
// that affect which arguments are read join the token; flags and literal widths or precisions are
// passed over. The letter test here decides at the end whether the token stands or becomes "?".
bool isConversionLetter(QChar c)
{
    return QStringView(u"diouxXeEfFgGaAcCsSpn").contains(c);
}

} // namespace

QString PrintfConversions(const QString& text)
{
    QString result;
    const qsizetype n = text.size();
    auto digits = [&](qsizetype& i) {
        // isDigit also accepts digits of other scripts, hence the limit to ASCII.
        while (i < n && text[i].isDigit() && text[i].unicode() < 0x80)
            ++i;
    };
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] != QLatin1Char('%'))
            continue;
        if (i + 1 < n && text[i + 1] == QLatin1Char('%')) {
            // Skips the second "%", so that "%%d" is not read as a conversion "d".
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        // Position ("2$"), flags, width, precision, length; '*' reads an int argument.
        const qsizetype positionStart = j;
        digits(j);
        QString token;
        // Digits are a position only when "$" follows. Otherwise the index goes back, so that in
        // "%05d" the same characters are read again as flag and width.
        if (j < n && j > positionStart && text[j] == QLatin1Char('$'))
            token = text.mid(positionStart, ++j - positionStart);
        else
            j = positionStart;
        while (j < n && QStringView(u"-+ #0'").contains(text[j]))
            ++j;
        if (j < n && text[j] == QLatin1Char('*')) {
            token += QLatin1Char('*');
            ++j;
        } else {
            digits(j);
        }
        if (j < n && text[j] == QLatin1Char('.')) {
            ++j;
            if (j < n && text[j] == QLatin1Char('*')) {
                token += QLatin1String(".*");
                ++j;
            } else {
                digits(j);
            }
        }
        const qsizetype lengthStart = j;
        // Longer modifiers stand before their own beginnings: if "l" were tried before "ll",
        // "%lld" would stop at the second "l" and give "?".
        for (const char16_t* length : {u"I64", u"I32", u"hh", u"ll", u"h", u"l", u"L", u"q", u"j", u"z", u"Z", u"t", u"I", u"w"}) {
            if (QStringView(text).mid(j).startsWith(QStringView(length))) {
                j += QStringView(length).size();
                break;
            }
        }
        // For example, "%2$-8.*lf" has collected "2$" and ".*" by now, and ends as "2$.*lf,".
        token += text.mid(lengthStart, j - lengthStart);
        if (j < n && isConversionLetter(text[j])) {
            token += text[j];
            i = j;
        } else {
            token = QStringLiteral("?");
            // The loop's increment then lands on the character that ended the scan, which may
            // itself be a "%": "%5%d" gives "?,d,".
            i = j - 1;
        }
        result += token + QLatin1Char(',');
    }
    return result;
}

