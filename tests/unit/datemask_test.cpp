/*
 * Tests a fixed-width date field built from a locale's date format. The constructor turns that
 * format into two-digit days and months, and the input mask, the blank text and the length follow
 * from the result. The typed text, separators and '_' blanks included, then goes to stateOf,
 * dateFrom or clampedAfterTyping, which find day, month and year by their places in the format.
 * Two-digit years are completed by expandYear around a reference year. The tests are mostly
 * tables, so a new rule usually means a new row.
 */
#include "ui/DateMask.h"

#include <gtest/gtest.h>

namespace {

// The locale's format goes in; the other three fields are what the mask must make of it, and they
// describe the same character positions.
struct FormatCase {
    const char* locale;
    const char* format;
    const char* inputMask;
    const char* blank;
};

TEST(DateMask, NormalisesLocaleFormatsToFixedWidth) {
    // In a Qt input mask 9 is a digit slot, a backslash makes the next character literal and ";_"
    // sets the blank character. Literal letters need the backslash too: a bare d would be a digit
    // slot itself. A month name becomes a two-digit month, so MMM turns into MM.
    const FormatCase cases[] = {
        {"dd/MM/yyyy", "dd/MM/yyyy", "99\\/99\\/9999;_", "__/__/____"},
        {"M/d/yy", "MM/dd/yy", "99\\/99\\/99;_", "__/__/__"},
        {"d.M.yyyy", "dd.MM.yyyy", "99\\.99\\.9999;_", "__.__.____"},
        {"yyyy-MM-dd", "yyyy-MM-dd", "9999\\-99\\-99;_", "____-__-__"},
        {"d MMM yyyy", "dd MM yyyy", "99\\ 99\\ 9999;_", "__ __ ____"},
        // A weekday name cannot be typed: it goes with its separator.
        {"ddd, d/M/yy", "dd/MM/yy", "99\\/99\\/99;_", "__/__/__"},
        // Quoted literals stay separators; a lone trailing blank is dropped.
        {"d 'de' M yyyy ", "dd de MM yyyy", "99\\ \\d\\e\\ 99\\ 9999;_", "__ de __ ____"},
        // No year: not a date format, the default is used.
        {"d/M", "dd/MM/yyyy", "99\\/99\\/9999;_", "__/__/____"},
    };
    for (const FormatCase& c : cases) {
        const DateMask mask(QString::fromLatin1(c.locale));
        EXPECT_EQ(mask.format().toStdString(), c.format) << c.locale;
        EXPECT_EQ(mask.inputMask().toStdString(), c.inputMask) << c.locale;
        EXPECT_EQ(mask.blankText().toStdString(), c.blank) << c.locale;
        // The length counts separators as well: "__/__/__" is 8. Counting bytes is enough because
        // the blank texts are plain ASCII.
        EXPECT_EQ(mask.length(), int(qstrlen(c.blank))) << c.locale;
    }
}

TEST(DateMask, WritesDatesWithLeadingZeros) {
    EXPECT_EQ(DateMask("dd/MM/yyyy").textFor(QDate(2026, 3, 7)), QStringLiteral("07/03/2026"));
    // The month comes first here, so 7 March is 03/07, and the year keeps its last two digits.
    EXPECT_EQ(DateMask("M/d/yy").textFor(QDate(2026, 3, 7)), QStringLiteral("03/07/26"));
    EXPECT_EQ(DateMask("M/d/yy").textFor(QDate(1999, 12, 31)), QStringLiteral("12/31/99"));
    EXPECT_EQ(DateMask("yyyy-MM-dd").textFor(QDate(987, 1, 2)), QStringLiteral("0987-01-02"));
    // An invalid date gives the empty text, not the blank mask.
    EXPECT_TRUE(DateMask().textFor(QDate()).isEmpty());
}

struct StateCase {
    const char* format;
    const char* text;
    DateMask::State state;
};

// Without any digit the text is Blank, with a digit missing it is Incomplete, and only a full text
// is checked against the calendar. Year 0000 fails because QDate has no year 0. The two-digit rows
// do not hang on the century: 1924 and 2024 are both leap years, 1925 and 2025 are not.
TEST(DateMask, ClassifiesTexts) {
    using S = DateMask::State;
    const StateCase cases[] = {
        {"dd/MM/yyyy", "__/__/____", S::Blank},      {"dd/MM/yyyy", "", S::Blank},
        {"dd/MM/yyyy", "15/04/2026", S::Date},       {"dd/MM/yyyy", "15/04/202_", S::Incomplete},
        {"dd/MM/yyyy", "_5/04/2026", S::Incomplete}, {"dd/MM/yyyy", "1", S::Incomplete},
        {"dd/MM/yyyy", "31/02/2026", S::NotADate},   {"dd/MM/yyyy", "29/02/2026", S::NotADate},
        {"dd/MM/yyyy", "29/02/2024", S::Date},       {"dd/MM/yyyy", "31/04/2026", S::NotADate},
        {"dd/MM/yyyy", "00/04/2026", S::NotADate},   {"dd/MM/yyyy", "10/13/2026", S::NotADate},
        {"dd/MM/yyyy", "10/10/0000", S::NotADate},   {"M/d/yy", "04/15/26", S::Date},
        {"M/d/yy", "15/04/26", S::NotADate},         {"M/d/yy", "02/29/24", S::Date},
        {"M/d/yy", "02/29/25", S::NotADate},
    };
    for (const StateCase& c : cases)
        EXPECT_EQ(DateMask(c.format).stateOf(QString::fromLatin1(c.text)), c.state)
            << c.format << " " << c.text;
}

TEST(DateMask, ReadsDatesInTheFormatsOrder) {
    EXPECT_EQ(DateMask("dd/MM/yyyy").dateFrom("05/04/2026"), QDate(2026, 4, 5));
    // The digits that mean 5 April in the row above mean 4 May here, because the format puts the
    // month first.
    EXPECT_EQ(DateMask("M/d/yy").dateFrom("05/04/26", 2026), QDate(2026, 5, 4));
    EXPECT_EQ(DateMask("yyyy-MM-dd").dateFrom("1999-12-31"), QDate(1999, 12, 31));
    // One blank inside the year is enough to give no date; the remaining digits are not read as a
    // shorter year.
    EXPECT_FALSE(DateMask("dd/MM/yyyy").dateFrom("05/04/20_6"));
}

// The window runs from 50 years before the reference year to 49 after it. For 2026 that is 1976 to
// 2075, so 75 becomes 2075 and 76 becomes 1976.
TEST(DateMask, TwoDigitYearsLieWithinFiftyYearsOfTheReferenceYear) {
    const int cases[][3] = {
        // yy, reference year, year
        {26, 2026, 2026}, {75, 2026, 2075}, {76, 2026, 1976}, {0, 2026, 2000},
        {99, 2026, 1999}, {48, 1999, 2048}, {49, 1999, 1949}, {48, 2000, 2048},
        {50, 2000, 1950}, {20, 2080, 2120}, {30, 2080, 2030},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateMask::expandYear(c[0], c[1]), c[2]) << c[0] << " in " << c[1];
    // 2080 would lie 54 years ahead of 2026, so 80 falls back to 1980, while 2070 is 44 ahead and
    // stays.
    EXPECT_EQ(DateMask("dd/MM/yy").dateFrom("01/01/80", 2026), QDate(1980, 1, 1));
    EXPECT_EQ(DateMask("dd/MM/yy").dateFrom("01/01/70", 2026), QDate(2070, 1, 1));
}

struct ClampCase {
    const char* format;
    const char* text;
    // Counted from 0 with the separators: in dd/MM/yyyy the day ends at 1, the month at 4 and the
    // year at 9.
    int pos;              // where the digit was typed
    const char* expected; // nullptr: left as typed
};

// Days are held to 1 to 31 and months to 1 to 12, each group by itself. That is why 99/04 becomes
// 31/04 although April has 30 days; stateOf then reports it as NotADate.
TEST(DateMask, ClampsTheDayOrMonthWhenItsLastDigitIsTyped) {
    const ClampCase cases[] = {
        {"dd/MM/yyyy", "35/__/____", 1, "31/__/____"},
        {"dd/MM/yyyy", "99/04/2026", 1, "31/04/2026"},
        {"dd/MM/yyyy", "00/__/____", 1, "01/__/____"},
        {"dd/MM/yyyy", "15/13/____", 4, "15/12/____"},
        {"dd/MM/yyyy", "15/00/2026", 4, "15/01/2026"},
        {"dd/MM/yyyy", "15/99/2026", 4, "15/12/2026"},
        // In range, or not the group's last digit, or not typed yet: unchanged.
        {"dd/MM/yyyy", "31/__/____", 1, nullptr},
        {"dd/MM/yyyy", "35/__/____", 0, nullptr},
        {"dd/MM/yyyy", "_5/__/____", 1, nullptr},
        {"dd/MM/yyyy", "15/12/____", 4, nullptr},
        // 31 stays even where the month is shorter: the date check reports it.
        {"dd/MM/yyyy", "31/02/2026", 4, nullptr},
        // The year is never clamped.
        {"dd/MM/yyyy", "15/04/0000", 9, nullptr},
        // US order: the month comes first.
        {"M/d/yy", "13/__/__", 1, "12/__/__"},
        {"M/d/yy", "12/40/__", 4, "12/31/__"},
        {"M/d/yy", "00/__/__", 1, "01/__/__"},
        {"M/d/yy", "12/00/26", 4, "12/01/26"},
    };
    for (const ClampCase& c : cases) {
        // An empty result means the text stays as typed, so a caller can tell "no change" without
        // comparing texts.
        const std::optional<QString> out =
            DateMask(c.format).clampedAfterTyping(QString::fromLatin1(c.text), c.pos);
        if (c.expected)
            EXPECT_EQ(out.value_or(QStringLiteral("(unchanged)")).toStdString(), c.expected)
                << c.format << " " << c.text;
        else
            EXPECT_FALSE(out.has_value()) << c.format << " " << c.text;
    }
}

} // namespace
