/*
 * Keeps two things apart: the day held (m_date with m_empty) and the text on screen, so that
 * typing can be refused or abandoned. The inner editor sends its key and focus events to the
 * field, which decides what they mean and hands back those the editor should process. DateMask
 * turns text into days and days into text; setDate, a calendar pick and Escape end in showHeld,
 * which rewrites the text from the held day. Leaving with a wrong text brings the focus back and
 * reports, while g_reporting, shared by all date fields, stops the focus moves this causes from
 * being checked in turn.
 */
#include "ui/DateField.h"

#include "ui/Guard.h"

#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// The editor inside the field; it hands its key and focus events to the field.
class DateFieldEdit : public QLineEdit {
  public:
    explicit DateFieldEdit(DateField* field) : QLineEdit(field), m_field(field) {}
    // The field must use these to reach QLineEdit's own handling: the overrides below lead back to
    // the field, so an event sent through them would go round without end.
    void baseKeyPress(QKeyEvent* event) { QLineEdit::keyPressEvent(event); }
    void baseFocusIn(QFocusEvent* event) { QLineEdit::focusInEvent(event); }
    void baseFocusOut(QFocusEvent* event) { QLineEdit::focusOutEvent(event); }

  protected:
    void keyPressEvent(QKeyEvent* event) override { m_field->editKeyPress(event); }
    void focusInEvent(QFocusEvent* event) override { m_field->editFocusIn(event); }
    void focusOutEvent(QFocusEvent* event) override { m_field->editFocusOut(event); }

  private:
    DateField* m_field;
};

// The drop-down month calendar. Its keys stay with it: Escape closes it
// without reaching the window behind.
class DateFieldCalendar : public QFrame {
  public:
    // Qt::Popup makes this a window of its own that closes on a click outside it, yet the owner
    // still deletes it as its parent.
    explicit DateFieldCalendar(QWidget* owner) : QFrame(owner, Qt::Popup) {
        setFrameShape(QFrame::StyledPanel);
        calendar = new QCalendarWidget(this);
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(calendar);
    }
    QCalendarWidget* calendar;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape)
            hide();
        event->accept();
    }
};

namespace {

// A message box is up for some date field: focus moves it causes are not
// the operator leaving a field.
bool g_reporting = false;

// OtherFocusReason is in the list because a plain setFocus() call passes it. Reasons that fall to
// the default leave unfinished text unchecked.
bool isLeaving(Qt::FocusReason reason) {
    switch (reason) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        return true;
    default:
        return false;
    }
}

// A null result means no character was typed. Delete is mapped to null by hand because its text
// can be a control character, which would otherwise be handed to onKeyPress.
QChar typedChar(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(13);
    case Qt::Key_Escape:
        return QChar(27);
    case Qt::Key_Delete:
        return QChar();
    default:
        return event->text().isEmpty() ? QChar() : event->text().front();
    }
}

} // namespace

DateField::DateField(QWidget* parent)
    : DateField(QLocale().dateFormat(QLocale::ShortFormat), parent) {}

DateField::DateField(const QString& shortDateFormat, QWidget* parent)
    : QWidget(parent), m_mask(shortDateFormat), m_edit(new DateFieldEdit(this)),
      m_button(new QToolButton(this)) {
    setFocusPolicy(Qt::StrongFocus);
    // With the editor as proxy, giving the field the focus gives it to the editor, so
    // m_edit->hasFocus() is the test used throughout.
    setFocusProxy(m_edit);
    m_button->setArrowType(Qt::DownArrow);
    m_button->setAutoRaise(true);
    // The button takes no focus, so pressing it does not run the leave check on a half-typed date.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setCursor(Qt::ArrowCursor);
    // The click that closes the open calendar must not open it again.
    m_button->setAttribute(Qt::WA_NoMouseReplay);
    const int buttonWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 1;
    m_button->setFixedWidth(buttonWidth);
    m_edit->setTextMargins(0, 0, buttonWidth, 0);
    connect(m_button, &QToolButton::clicked, this, &DateField::openCalendar);
    // textEdited is not emitted by setText, so text written by showHeld does not count as typing.
    connect(m_edit, &QLineEdit::textEdited, this, &DateField::textEdited);
    resize(sizeHint());
    setDate(QDate::currentDate());
}

DateField::~DateField() = default;

// May be called before or after the calendar exists: openCalendar calls nameCalendar again when it
// creates the popup.
void DateField::setNames(const QString& objectName, const QString& accessibleName,
                         const QString& buttonAccessibleName) {
    setObjectName(objectName);
    setAccessibleName(accessibleName);
    m_edit->setObjectName(objectName + QStringLiteral("Editor"));
    m_edit->setAccessibleName(accessibleName);
    m_button->setObjectName(objectName + QStringLiteral("Button"));
    m_button->setAccessibleName(buttonAccessibleName);
    nameCalendar();
}

void DateField::nameCalendar() {
    if (!m_popup)
        return;
    const QString calendar = QStringLiteral("Calendário");
    m_popup->setObjectName(objectName() + QStringLiteral("Calendar"));
    m_popup->setAccessibleName(calendar);
    m_calendar->setObjectName(objectName() + QStringLiteral("MonthCalendar"));
    m_calendar->setAccessibleName(calendar);
}

QLineEdit* DateField::lineEdit() const {
    return m_edit;
}

// After this, m_date is null exactly when m_empty is set. The text is rewritten too, so unfinished
// typing is lost.
void DateField::setDate(const QDate& date) {
    m_empty = !date.isValid();
    m_date = m_empty ? QDate() : date;
    showHeld();
}

void DateField::clearDate() {
    setDate(QDate());
}

void DateField::setDateFormat(const QString& shortDateFormat) {
    m_mask = DateMask(shortDateFormat);
    // showHeld installs a mask only when there is none, so the old one has to go first.
    m_edit->setInputMask(QString());
    showHeld();
}

void DateField::showHeld() {
    m_modified = false;
    // With a mask set, the editor would display its blanks and separators; an empty field without
    // focus therefore drops the mask and not just the text.
    if (m_empty && !m_edit->hasFocus()) {
        m_edit->setInputMask(QString());
        m_edit->clear();
        return;
    }
    if (m_edit->inputMask().isEmpty())
        m_edit->setInputMask(m_mask.inputMask());
    m_edit->setText(m_empty ? QString() : m_mask.textFor(m_date));
    if (m_empty)
        m_edit->setCursorPosition(0); // else it sits past the last blank
}

// Does nothing once the operator has typed, so a half-typed date stays visible while another
// window is active.
void DateField::hideBlanksWhenEmpty() {
    if (m_empty && !m_modified && !m_edit->hasFocus())
        showHeld();
}

// A complete, valid text becomes the held day at once, before Enter or leaving, and a later Escape
// returns to that day. Incomplete or impossible text leaves the previous day held, so date() can
// differ from what is displayed.
void DateField::textEdited() {
    m_modified = true;
    // displayText keeps the blanks, so each character stays at its mask position; text() would
    // drop them and shift the rest.
    if (const std::optional<QDate> day = m_mask.dateFrom(m_edit->displayText())) {
        m_date = *day;
        m_empty = false;
    }
}

QString DateField::textError() const {
    const QString text = m_edit->displayText();
    switch (m_mask.stateOf(text)) {
    case DateMask::State::Date:
        return {};
    case DateMask::State::Blank:
        // Blanks nobody touched mean no date. Blanks left by deleting digits are refused, so
        // emptying a field by hand takes Alt+Delete.
        if (!m_modified)
            return {};
        return kIncompleteMessage;
    case DateMask::State::Incomplete:
        return kIncompleteMessage;
    case DateMask::State::NotADate:
        break;
    }
    return QStringLiteral("'%1' is not a valid date").arg(text);
}

void DateField::report(const QString& message) {
    m_reportedDuringKey = true;
    // The earlier value is put back instead of false, so a report made inside another one does not
    // switch the outer one's protection off.
    const bool nested = g_reporting;
    g_reporting = true;
    showDefaultError(message);
    g_reporting = nested;
}

bool DateField::validateText() {
    const QString error = textError();
    if (error.isEmpty()) {
        // The day is read again because text put in through lineEdit()->setText has not passed
        // through textEdited. For untouched blanks nothing is read and the field stays empty.
        if (const std::optional<QDate> day = m_mask.dateFrom(m_edit->displayText())) {
            m_date = *day;
            m_empty = false;
        }
        return true;
    }
    report(error);
    return false;
}

void DateField::editFocusIn(QFocusEvent* event) {
    // A missing mask marks an empty field shown without focus. It is restored before the base
    // handler runs, so that the editor places its cursor with the mask in force.
    if (m_edit->inputMask().isEmpty()) {
        m_edit->setInputMask(m_mask.inputMask());
        m_edit->setText(QString());
    }
    m_edit->baseFocusIn(event);
}

void DateField::editFocusOut(QFocusEvent* event) {
    m_edit->baseFocusOut(event);
    // No check while a report is up, for window or popup changes, or when the field is being
    // hidden: there a message would answer something other than an attempt to leave.
    if (g_reporting || !isLeaving(event->reason()) || !isVisible()) {
        hideBlanksWhenEmpty();
        return;
    }
    const QString error = textError();
    if (error.isEmpty()) {
        hideBlanksWhenEmpty();
        return;
    }
    // Back into the field before the box opens, so that the box hands the
    // focus back here when it closes; the widget that was about to get the
    // focus must not run its own leave check meanwhile.
    g_reporting = true;
    m_edit->setFocus(Qt::OtherFocusReason);
    g_reporting = false;
    noteFocusRefused();
    report(error);
}

void DateField::editKeyPress(QKeyEvent* event) {
    const QChar typed = typedChar(event);
    if (!typed.isNull() && onKeyPress) {
        // The handler may delete this field; no member may be touched after the call until `alive`
        // has been tested.
        const QPointer<DateField> alive(this);
        m_reportedDuringKey = false;
        const bool ended = guarded([&] { onKeyPress(typed); });
        if (!alive)
            return;
        if (!ended || m_reportedDuringKey) {
            event->accept();
            return;
        }
    }
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (alt && event->key() == Qt::Key_Down) {
        openCalendar();
        event->accept();
        return;
    }
    if (alt && event->key() == Qt::Key_Delete) {
        clearDate();
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The key is accepted whatever the check says, so Enter does not go on to a default button
        // of the window.
        validateText();
        event->accept();
        return;
    case Qt::Key_Escape:
        // Abandons the typing; the window still gets the key.
        showHeld();
        event->ignore();
        return;
    default:
        break;
    }
    const QString before = m_edit->displayText();
    m_edit->baseKeyPress(event);
    // Unchanged text means the digit was refused or typed over its equal, so no group has a new
    // value to clamp.
    if (typed >= QLatin1Char('0') && typed <= QLatin1Char('9') && m_edit->displayText() != before)
        clampTypedDigit();
}

// After a digit: the masked editor has moved the cursor past it (and past
// any separator), so the digit sits at the last digit position before it.
void DateField::clampTypedDigit() {
    // With dd/MM/yyyy, typing 4 and 5 gives 45/__/____ and cursor 3. Position 2 is a separator, so
    // pos becomes 1, the end of the day group, and 45 is clamped to 31.
    const int cursor = m_edit->cursorPosition();
    int pos = cursor - 1;
    while (m_mask.isSeparator(pos))
        --pos;
    const QString text = m_edit->displayText();
    const std::optional<QString> fixed = m_mask.clampedAfterTyping(text, pos);
    if (!fixed)
        return;
    // Both texts have the same length and differ somewhere, so the loops stop inside them. For
    // 12/13/2024 against 12/12/2024, first and last are both 4 and one character is replaced.
    int first = 0;
    while (first < text.size() && text[first] == fixed->at(first))
        ++first;
    int last = int(text.size()) - 1;
    while (last > first && text[last] == fixed->at(last))
        --last;
    // Replaced in place: setText would re-flow the blanks of other groups.
    m_edit->setSelection(first, last - first + 1);
    m_edit->insert(fixed->mid(first, last - first + 1));
    m_edit->setCursorPosition(cursor);
}

void DateField::openCalendar() {
    // Built on first use and kept for later openings; as a child of the field it goes when the
    // field does.
    if (!m_popup) {
        m_popup = new DateFieldCalendar(this);
        m_calendar = m_popup->calendar;
        connect(m_calendar, &QCalendarWidget::clicked, this, &DateField::takeDay);
        connect(m_calendar, &QCalendarWidget::activated, this, &DateField::takeDay);
        nameCalendar();
    }
    m_calendar->setSelectedDate(m_empty ? QDate::currentDate() : m_date);
    // The size must be settled before the position is worked out. With the field from 979 to 1000,
    // a popup 200 high and the screen area ending at 1079, 1200 is too low, so the popup goes
    // above, at 779.
    m_popup->adjustSize();
    QPoint pos = mapToGlobal(QPoint(0, height()));
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        if (pos.y() + m_popup->height() > area.bottom())
            pos.setY(mapToGlobal(QPoint(0, 0)).y() - m_popup->height());
        // The qMax keeps the upper bound from falling below the lower one when the popup is wider
        // than the screen; its left edge then stays visible.
        pos.setX(qBound(area.left(), pos.x(), qMax(area.left(), area.right() - m_popup->width())));
    }
    m_popup->move(pos);
    m_calendar->setFocus(Qt::PopupFocusReason);
    m_popup->show();
}

bool DateField::isCalendarOpen() const {
    return m_popup && m_popup->isVisible();
}

// The picked day replaces any unfinished typing. Being called twice for one choice, by clicked and
// activated, only sets the same day again.
void DateField::takeDay(const QDate& day) {
    m_popup->hide();
    setDate(day);
}

void DateField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_edit->setGeometry(rect());
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_edit);
    // The button lies over the right end of the editor, inside its frame: width 121, frame 1 and
    // button 18 put it at x 102. The text margin set in the constructor keeps text from running
    // under it.
    m_button->setGeometry(width() - frame - m_button->width(), frame, m_button->width(),
                          height() - 2 * frame);
    m_button->raise();
}
