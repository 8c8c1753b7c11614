#pragma once
#include "ui/DateMask.h"

#include <QDate>
#include <QWidget>

#include <functional>

class QCalendarWidget;
class QFocusEvent;
class QKeyEvent;
class QLineEdit;
class QToolButton;
class DateFieldEdit;
class DateFieldCalendar;

// A date field: one whole day or no date, typed through a fixed-width mask
// taken from the short date format, with a drop-down month calendar.
//
// Keys: Alt+Down opens the calendar, Alt+Delete empties the field, Enter
// checks the text, Escape puts back the text of the day held and goes on to
// the parent. Leaving the field (Tab, a click elsewhere, setFocus elsewhere)
// is refused while the text is no date; window activation and popups do not
// count as leaving. An empty field shows nothing while it has no focus and
// the mask's blanks while it has.
class DateField : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kIncompleteMessage =
        QStringLiteral("Invalid input value.  Use escape key to abandon changes");

    // Uses the system's short date format as it is now.
    explicit DateField(QWidget* parent = nullptr);
    // `shortDateFormat` in QDate::toString letters, e.g. "dd/MM/yyyy".
    explicit DateField(const QString& shortDateFormat, QWidget* parent = nullptr);
    ~DateField() override;

    // Day zero: what an empty field reads as.
    static QDate dayZero() { return QDate(1899, 12, 30); }

    QDate date() const { return m_empty ? dayZero() : m_date; }
    // An invalid date empties the field.
    void setDate(const QDate& date);
    bool isEmpty() const { return m_empty; }
    void clearDate();

    void setDateFormat(const QString& shortDateFormat);
    const DateMask& mask() const { return m_mask; }

    // Checks the text as leaving the field does; reports and returns false
    // when it is no date. A complete valid text becomes the field's date.
    bool validateText();

    // Called first for every typed character (Enter is 13, Escape 27), inside
    // `guarded`; when it does not end normally, or leaving the field was
    // refused meanwhile, the field does nothing more with the key.
    std::function<void(QChar)> onKeyPress;

    // Object and accessible names of the field and its parts: the editor
    // shares the field's accessible name; "<name>Editor", "<name>Button" and
    // "<name>Calendar" (the popup; its month view "<name>MonthCalendar") are
    // their object names; popup and month view are named "Calendário".
    void setNames(const QString& objectName, const QString& accessibleName,
                  const QString& buttonAccessibleName);

    QLineEdit* lineEdit() const;
    QToolButton* dropDownButton() const { return m_button; }
    void openCalendar();
    bool isCalendarOpen() const;
    // Null until the calendar was first opened.
    QCalendarWidget* calendar() const { return m_calendar; }

    QSize sizeHint() const override { return QSize(121, 21); }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class DateFieldEdit;
    void editKeyPress(QKeyEvent* event);
    void editFocusIn(QFocusEvent* event);
    void editFocusOut(QFocusEvent* event);
    void textEdited();
    void clampTypedDigit();
    QString textError() const;
    void report(const QString& message);
    void showHeld();
    void hideBlanksWhenEmpty();
    void takeDay(const QDate& day);
    void nameCalendar();

    DateMask m_mask;
    QDate m_date;
    bool m_empty = false;
    bool m_modified = false;          // the operator changed the text since it was set
    bool m_reportedDuringKey = false; // leaving was refused while a key was handled
    DateFieldEdit* m_edit = nullptr;
    QToolButton* m_button = nullptr;
    DateFieldCalendar* m_popup = nullptr;
    QCalendarWidget* m_calendar = nullptr;
};
