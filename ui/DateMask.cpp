/*
 * Turns a date format into a row of fixed positions, then writes, reads and checks date texts by
 * position. The constructor normalises the format and cuts it into day, month and year groups; the
 * other methods only read that layout. Checking a text runs from stateOf through dateFrom to
 * groupValue, with expandYear placing two-digit years. Text shorter than the layout is read as
 * blank beyond its end.
 */
#include "ui/DateMask.h"

namespace {

// Both members have the same length. The flags are needed because quoted text may itself contain
// d, M or y, which the letter alone could not tell from a digit position. An empty format means
// the input could not be used.
struct Layout {
    QString format;
    QList<bool> literal;
};

void appendLiteral(Layout& out, const QString& text) {
    for (QChar c : text) {
        out.format += c;
        out.literal += true;
    }
}

// The text of a quoted literal starting at f[i] == '\''; '' stands for a quote.
QString quotedLiteral(const QString& f, qsizetype& i) {
    QString text;
    qsizetype j = i + 1;
    if (j < f.size() && f[j] == QLatin1Char('\'')) {
        i = j + 1;
        return QStringLiteral("'");
    }
    while (j < f.size()) {
        if (f[j] == QLatin1Char('\'')) {
            if (j + 1 < f.size() && f[j + 1] == QLatin1Char('\'')) {
                text += QLatin1Char('\'');
                j += 2;
                continue;
            }
            break;
        }
        text += f[j++];
    }
    // Moves i past the closing quote: in d 'de' M it goes from 2 to 6. An unclosed quote leaves i
    // one beyond the end, which still stops the caller's loop.
    i = j + 1;
    return text;
}

// Day and month always take two digits and the year two or four, so that
// every position has a fixed meaning while typing. Weekday names (ddd, dddd)
// cannot be typed and are dropped with the separators that follow them.
Layout normalise(const QString& f) {
    // For example, d/M/yy becomes dd/MM/yy, and dddd, d MMMM yyyy becomes dd MM yyyy: the weekday
    // goes with its comma and space, and the month name becomes two digits.
    Layout out;
    bool seen[3] = {false, false, false};
    bool dropSeparators = false;
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f[i];
        if (c == QLatin1Char('\'')) {
            const QString text = quotedLiteral(f, i);
            if (!dropSeparators)
                appendLiteral(out, text);
            continue;
        }
        const int part = c == QLatin1Char('d')   ? 0
                         : c == QLatin1Char('M') ? 1
                         : c == QLatin1Char('y') ? 2
                                                 : -1;
        if (part < 0) {
            if (!dropSeparators)
                appendLiteral(out, QString(c));
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < f.size() && f[j] == c)
            ++j;
        const qsizetype run = j - i;
        i = j;
        if (part == 0 && run >= 3) {
            dropSeparators = true;
            continue;
        }
        // A part that occurs twice makes the format unusable, and the constructor then takes its
        // default.
        if (seen[part])
            return {};
        seen[part] = true;
        dropSeparators = false;
        const int width = (part == 2 && run >= 4) ? 4 : 2;
        for (int k = 0; k < width; ++k) {
            out.format += c;
            out.literal += false;
        }
    }
    if (!seen[0] || !seen[1] || !seen[2])
        return {};
    // A weekday at the end has left the space before it behind: dd/MM/yyyy ddd ends up as
    // dd/MM/yyyy.
    while (!out.literal.isEmpty() && out.literal.last() && out.format.back().isSpace()) {
        out.format.chop(1);
        out.literal.removeLast();
    }
    return out;
}

// QChar::isDigit would also accept digits of other scripts, whose code minus '0' is not their
// value.
bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

DateMask::DateMask(const QString& localeFormat) {
    Layout layout = normalise(localeFormat);
    if (layout.format.isEmpty())
        layout = normalise(QStringLiteral("dd/MM/yyyy"));
    m_format = layout.format;
    m_literal = layout.literal;
    for (int pos = 0; pos < length();) {
        if (m_literal[pos]) {
            ++pos;
            continue;
        }
        const QChar c = m_format[pos];
        const Part part = c == QLatin1Char('d')   ? Part::Day
                          : c == QLatin1Char('M') ? Part::Month
                                                  : Part::Year;
        int width = 0;
        // The letter is compared as well, so groups without a separator still part: yyyyMMdd gives
        // year at 0, month at 4 and day at 6.
        while (pos + width < length() && !m_literal[pos + width] && m_format[pos + width] == c)
            ++width;
        m_groups.append({part, pos, width});
        pos += width;
    }
}

QString DateMask::inputMask() const {
    QString mask;
    for (int pos = 0; pos < length(); ++pos) {
        // Separators are escaped because some characters have a meaning of their own in a
        // QLineEdit mask. dd/MM/yyyy gives 99\/99\/9999;_ here.
        if (m_literal[pos])
            mask += QLatin1Char('\\') + m_format[pos];
        else
            mask += QLatin1Char('9');
    }
    return mask + QLatin1Char(';') + kBlank;
}

QString DateMask::blankText() const {
    QString text = m_format;
    for (int pos = 0; pos < length(); ++pos)
        if (!m_literal[pos])
            text[pos] = kBlank;
    return text;
}

QString DateMask::textFor(const QDate& date) const {
    if (!date.isValid())
        return {};
    QString text = m_format;
    for (const Group& g : m_groups) {
        int value = g.part == Part::Day ? date.day() : g.part == Part::Month ? date.month() : 0;
        // The value must fit its group, or later positions would shift. 2007 gives 07 in two
        // digits; adding 100 keeps a year before zero from giving a negative number.
        if (g.part == Part::Year)
            value = g.width == 2 ? (date.year() % 100 + 100) % 100 : qAbs(date.year()) % 10000;
        text.replace(g.start, g.width,
                     QStringLiteral("%1").arg(value, g.width, 10, QLatin1Char('0')));
    }
    return text;
}

// Null for a separator and for a position outside the text, including the -1 that a cursor at the
// start leads to.
const DateMask::Group* DateMask::groupAt(int pos) const {
    for (const Group& g : m_groups)
        if (pos >= g.start && pos < g.start + g.width)
            return &g;
    return nullptr;
}

// One blank makes the whole group unread: 3_ gives nothing, not 3.
std::optional<int> DateMask::groupValue(const QString& text, const Group& g) const {
    int value = 0;
    for (int pos = g.start; pos < g.start + g.width; ++pos) {
        const QChar c = pos < text.size() ? text[pos] : kBlank;
        if (!isAsciiDigit(c))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// Only digit positions are counted. In dd/MM/yyyy, an empty text has 0 of 8 and is Blank,
// 12/0_/____ has 3 and is Incomplete, and 31/02/2024 has 8 but names no day.
DateMask::State DateMask::stateOf(const QString& text) const {
    int typed = 0;
    int positions = 0;
    for (const Group& g : m_groups) {
        for (int pos = g.start; pos < g.start + g.width; ++pos) {
            ++positions;
            if (pos < text.size() && isAsciiDigit(text[pos]))
                ++typed;
        }
    }
    if (typed == 0)
        return State::Blank;
    if (typed < positions)
        return State::Incomplete;
    return dateFrom(text) ? State::Date : State::NotADate;
}

std::optional<QDate> DateMask::dateFrom(const QString& text, int referenceYear) const {
    int day = 0, month = 0, year = 0;
    for (const Group& g : m_groups) {
        const std::optional<int> value = groupValue(text, g);
        if (!value)
            return std::nullopt;
        if (g.part == Part::Day)
            day = *value;
        else if (g.part == Part::Month)
            month = *value;
        else
            year = g.width == 2 ? expandYear(*value, referenceYear) : *value;
    }
    // QDate does the calendar check, leap years included; it has no year 0, so 01/01/0000 is
    // refused too.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QString> DateMask::clampedAfterTyping(const QString& text, int pos) const {
    const Group* g = groupAt(pos);
    // Acts only on the last digit of a group: a 3 typed over the 1 of 15 gives 35, which stays
    // until the second digit is typed. A day 31 in a short month passes here and is caught by
    // dateFrom.
    if (!g || g->part == Part::Year || pos != g->start + g->width - 1)
        return std::nullopt;
    const std::optional<int> value = groupValue(text, *g);
    if (!value)
        return std::nullopt;
    const int limit = g->part == Part::Day ? 31 : 12;
    const int fixed = *value == 0 ? 1 : qMin(*value, limit);
    if (fixed == *value)
        return std::nullopt;
    QString out = text;
    out.replace(g->start, g->width,
                QStringLiteral("%1").arg(fixed, g->width, 10, QLatin1Char('0')));
    return out;
}

// Takes yy from 0 to 99. With reference year 2024, 73 stays 2073, the upper end, while 74 becomes
// 1974, the lower end. With 2060, 5 first gives 2005, which is too early, and so becomes 2105.
int DateMask::expandYear(int yy, int referenceYear) {
    int year = referenceYear - referenceYear % 100 + yy;
    if (year > referenceYear + 49)
        year -= 100;
    else if (year < referenceYear - 50)
        year += 100;
    return year;
}
