#pragma once
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// The fixed-width typing mask of a date field, derived from a locale's short
// date format: two digits for the day and the month, two or four for the
// year, and the format's own separators. Texts are as the line edit displays
// them, one character per position and kBlank where no digit was typed.
class DateMask {
  public:
    static constexpr QChar kBlank = QLatin1Char('_');

    // What a displayed text amounts to.
    enum class State {
        Blank,      // no digit typed at all
        Incomplete, // some digit positions typed, some blank
        NotADate,   // every position typed, but no such day
        Date,       // a valid day
    };

    // `localeFormat` uses QDate::toString's letters ("M/d/yy", "dd.MM.yyyy").
    // A format lacking a day, a month or a year falls back to "dd/MM/yyyy".
    explicit DateMask(const QString& localeFormat = QStringLiteral("dd/MM/yyyy"));

    // One letter per position (d, M, y) or the separator itself, e.g. "MM/dd/yy".
    const QString& format() const { return m_format; }
    QString inputMask() const; // e.g. "99/99/99;_"
    QString blankText() const; // e.g. "__/__/__"
    int length() const { return int(m_format.size()); }
    bool isSeparator(int pos) const { return pos >= 0 && pos < length() && m_literal[pos]; }

    QString textFor(const QDate& date) const; // empty for an invalid date
    State stateOf(const QString& text) const;
    // The day the text names, when complete and valid. Two-digit years are
    // placed by expandYear against `referenceYear`.
    std::optional<QDate> dateFrom(const QString& text,
                                  int referenceYear = QDate::currentDate().year()) const;

    // After a digit was typed at `pos`: when it completes the day or the month
    // group and that group is out of range (day 0 or above 31, month 0 or
    // above 12), the text with the group clamped (to 01, 31 or 12); otherwise
    // nothing.
    std::optional<QString> clampedAfterTyping(const QString& text, int pos) const;

    // Two-digit year window: the year ending in `yy` that lies within
    // [referenceYear - 50, referenceYear + 49].
    static int expandYear(int yy, int referenceYear);

  private:
    enum class Part { Day, Month, Year };
    struct Group {
        Part part;
        int start;
        int width;
    };
    const Group* groupAt(int pos) const;
    std::optional<int> groupValue(const QString& text, const Group& g) const;

    QString m_format;      // one character per position: d, M, y or the literal
    QList<bool> m_literal; // per position: a fixed separator
    QList<Group> m_groups;
};
