/*
 * Drives a masked date field with key, mouse and focus events and checks the text it shows, the
 * date it holds and the messages it raises. The first test looks at a field on its own; the others
 * call open() for a small window with a second control to move to. Typing changes the date once
 * the text is a complete, possible date. A bad text holds the focus in the field and is reported
 * through the scripted boxes, until it is corrected or Escape brings the old date back. A key
 * press hook runs ahead of the field's own handling.
 */
#include "data/Errors.h"
#include "support/ScriptedBoxes.h"
#include "ui/DateField.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Expected for a text with blanks left in it. A complete text that names no real day gets another
// message, which quotes the text.
const QString kIncomplete =
    QStringLiteral("Invalid input value.  Use escape key to abandon changes.");

// A window with the field and one other control to move the focus to; it
// counts the Escape presses that reach it.
class Window : public QWidget {
  public:
    // Tab follows the order in which the controls are created, so Tab in the first field leads to
    // the line edit.
    explicit Window(const QString& format) {
        field = new DateField(format, this);
        other = new QLineEdit(this);
        second = new DateField(format, this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(field);
        layout->addWidget(other);
        layout->addWidget(second);
    }
    DateField* field;
    QLineEdit* other;
    DateField* second;
    int escapes = 0;

  protected:
    // A key that a child ignores is passed on to its parent, so the count tells whether the field
    // let Escape through or kept it.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape)
            ++escapes;
    }
};

} // namespace

class DateFieldTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> w;
    std::unique_ptr<ScriptedBoxes> boxes;
    // Both point into the window held by w: they are set by open() and dangle once cleanup() has
    // run.
    DateField* field = nullptr;
    QLineEdit* edit = nullptr;

    // A shown, active window with the focus in the field, all text selected.
    bool open(const QString& format) {
        // The boxes are in place before the window exists, so a message raised while it is shown
        // or activated is caught as well.
        boxes = std::make_unique<ScriptedBoxes>();
        w = std::make_unique<Window>(format);
        field = w->field;
        edit = field->lineEdit();
        w->show();
        QApplication::setActiveWindow(w.get());
        if (!QTest::qWaitForWindowActive(w.get()))
            return false;
        field->setFocus(Qt::TabFocusReason);
        edit->selectAll();
        // The line edit holds the real focus; the field reports it too because hasFocus() follows
        // a focus proxy.
        return edit->hasFocus() && field->hasFocus();
    }
    void leave() { QTest::keyClick(edit, Qt::Key_Tab); }

  private slots:
    void cleanup() {
        // The window goes first, so the boxes are still there for whatever the field might report
        // while it is destroyed.
        w.reset();
        boxes.reset();
    }

    void startsWithTodayInTheShortDateFormat() {
        DateField plain;
        // The expected format is taken from the system's locale, as the test must pass whatever
        // short date format the machine uses.
        const DateMask systemMask(QLocale().dateFormat(QLocale::ShortFormat));
        QCOMPARE(plain.mask().format(), systemMask.format());
        QCOMPARE(plain.date(), QDate::currentDate());
        QVERIFY(!plain.isEmpty());
        QCOMPARE(plain.lineEdit()->displayText(), systemMask.textFor(QDate::currentDate()));
        QCOMPARE(plain.size(), QSize(121, 21));
        QCOMPARE(plain.dropDownButton()->width(),
                 plain.style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 1);
    }

    void typingACompleteDateTakesIt_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QDate>("date");
        // The keys are digits alone, since the mask supplies the separators. Day and month take
        // two digits even where the format has a single letter: with M/d/yy, 070426 shows as
        // 07/04/26.
        QTest::newRow("br") << "dd/MM/yyyy"
                            << "05032026"
                            << "05/03/2026" << QDate(2026, 3, 5);
        QTest::newRow("us") << "M/d/yy"
                            << "070426"
                            << "07/04/26" << QDate(2026, 7, 4);
        // Two-digit years can fall in either century: 85 is read as 1985, while the 26 above is
        // read as 2026.
        QTest::newRow("us 1980s") << "M/d/yy"
                                  << "123185"
                                  << "12/31/85" << QDate(1985, 12, 31);
        QTest::newRow("iso") << "yyyy-MM-dd"
                             << "19991231"
                             << "1999-12-31" << QDate(1999, 12, 31);
    }
    void typingACompleteDateTakesIt() {
        QFETCH(QString, format);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(QDate, date);
        QVERIFY(open(format));
        // The last digit is held back: with 0503202 typed the year still has a blank, and the
        // field must keep today's date.
        QTest::keyClicks(edit, keys.left(keys.size() - 1));
        QCOMPARE(field->date(), QDate::currentDate()); // not a date yet
        QTest::keyClicks(edit, keys.right(1));
        QCOMPARE(edit->displayText(), shown);
        QCOMPARE(field->date(), date);
        leave();
        QVERIFY(boxes->shown.isEmpty());
        QVERIFY(w->other->hasFocus());
    }

    void clampsTheDayOrMonthWhileTyping_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        // The clamp acts on the second digit of a day or month: 35 becomes 31 and 00 becomes 01.
        // For months, 13 becomes 12.
        QTest::newRow("day 35") << "dd/MM/yyyy"
                                << "35"
                                << "31/__/____";
        QTest::newRow("day 00") << "dd/MM/yyyy"
                                << "00"
                                << "01/__/____";
        QTest::newRow("month 13") << "dd/MM/yyyy"
                                  << "1513"
                                  << "15/12/____";
        QTest::newRow("month 00") << "dd/MM/yyyy"
                                  << "1500"
                                  << "15/01/____";
        // The day is clamped to 31 whatever the month is, so 31/02 stays as typed. It is refused
        // when the field is left.
        QTest::newRow("31 Feb kept") << "dd/MM/yyyy"
                                     << "3102"
                                     << "31/02/____";
        // The first 99 turns into day 31 and the second into month 12; the cursor has moved on
        // each time, so 2026 lands in the year.
        QTest::newRow("typing goes on") << "dd/MM/yyyy"
                                        << "99992026"
                                        << "31/12/2026";
        QTest::newRow("us month 19") << "M/d/yy"
                                     << "19"
                                     << "12/__/__";
        QTest::newRow("us day 32") << "M/d/yy"
                                   << "0232"
                                   << "02/31/__";
    }
    void clampsTheDayOrMonthWhileTyping() {
        QFETCH(QString, format);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QVERIFY(open(format));
        QTest::keyClicks(edit, keys);
        QCOMPARE(edit->displayText(), shown);
    }

    void clampingKeepsTheOtherPositions() {
        QVERIFY(open("dd/MM/yyyy"));
        QTest::keyClick(edit, Qt::Key_Delete);
        // In __/__/____ position 4 is the second digit of the month, which leaves the first one
        // blank.
        edit->setCursorPosition(4);
        QTest::keyClicks(edit, "4");
        edit->setCursorPosition(0);
        QTest::keyClicks(edit, "47");
        QCOMPARE(edit->displayText(), QStringLiteral("31/_4/____"));
        // The day fills positions 0 and 1, and the cursor skips the separator at 2.
        QCOMPARE(edit->cursorPosition(), 3);
    }

    void leavingAnIncompleteTextIsRefused() {
        QVERIFY(open("dd/MM/yyyy"));
        const QDate before = field->date();
        QTest::keyClicks(edit, "1503");
        leave();
        QCOMPARE(boxes->texts(), QStringList{kIncomplete});
        QVERIFY(edit->hasFocus());
        QCOMPARE(field->date(), before);
        QCOMPARE(edit->displayText(), QStringLiteral("15/03/____"));

        // A click elsewhere or a programmatic move is refused alike.
        w->other->setFocus(Qt::MouseFocusReason);
        w->other->setFocus();
        // One message from the Tab above and one for each of the two moves here.
        QCOMPARE(boxes->shown.size(), 3);
        QVERIFY(edit->hasFocus());

        // Losing the window's activation or opening a popup is not leaving.
        QFocusEvent deactivated(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        // The event is sent by hand to fix its reason. The text is still incomplete, so a check
        // would raise a fourth message.
        QCoreApplication::sendEvent(edit, &deactivated);
        QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
        QCoreApplication::sendEvent(edit, &popup);
        QCOMPARE(boxes->shown.size(), 3);

        // Escape abandons the typing; the window still gets the key.
        QTest::keyClick(edit, Qt::Key_Escape);
        // Escape puts back the text of the last date held, which is valid, and so the Tab below
        // gets through.
        QCOMPARE(edit->displayText(), field->mask().textFor(before));
        QCOMPARE(w->escapes, 1);
        leave();
        QCOMPARE(boxes->shown.size(), 3);
        QVERIFY(w->other->hasFocus());
    }

    void leavingAnImpossibleDateIsRefused() {
        QVERIFY(open("dd/MM/yyyy"));
        field->setDate(QDate(2026, 1, 20));
        edit->selectAll();
        // The clamp lets 31/02 pass, so the text is complete and yet no date. The field keeps 20
        // January, and the refusal comes on leaving.
        QTest::keyClicks(edit, "31022026");
        leave();
        QCOMPARE(boxes->texts(), QStringList{"'31/02/2026' is not a valid date."});
        QVERIFY(edit->hasFocus());
        QCOMPARE(field->date(), QDate(2026, 1, 20));
    }

    void onlyTheFieldLeftReports() {
        QVERIFY(open("dd/MM/yyyy"));
        // This text is just as incomplete. When the refusal takes the focus back, the second field
        // loses it in turn and must not add a message of its own.
        w->second->lineEdit()->setText("1_/__/____");
        QTest::keyClicks(edit, "1");
        w->second->setFocus();
        QCOMPARE(boxes->texts(), QStringList{kIncomplete});
        QVERIFY(edit->hasFocus());
    }

    void enterChecksTheText() {
        QVERIFY(open("dd/MM/yyyy"));
        // The text is still today's date, so Enter finds nothing to report.
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(boxes->shown.isEmpty());
        QTest::keyClicks(edit, "1");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(boxes->texts(), QStringList{kIncomplete});
        QCOMPARE(boxes->shown.front().icon, MbIcon::Error);
        // validateText() shows the message itself besides returning false, hence the second box.
        QVERIFY(field->validateText() == false);
        QCOMPARE(boxes->shown.size(), 2);
    }

    void altDeleteEmptiesTheField() {
        QVERIFY(open("dd/MM/yyyy"));
        QTest::keyClick(edit, Qt::Key_Delete, Qt::AltModifier);
        QVERIFY(field->isEmpty());
        // An empty field still returns a date, 30 December 1899, so a caller has to ask isEmpty()
        // to tell it from an entry.
        QCOMPARE(field->date(), QDate(1899, 12, 30));
        QCOMPARE(edit->displayText(), QStringLiteral("__/__/____"));
        // Typing starts over from the first position.
        QTest::keyClicks(edit, "3");
        QCOMPARE(edit->displayText(), QStringLiteral("3_/__/____"));
        QTest::keyClick(edit, Qt::Key_Delete, Qt::AltModifier);
        QCOMPARE(edit->displayText(), QStringLiteral("__/__/____"));
        // An emptied field may be left, and shows nothing then.
        leave();
        QVERIFY(boxes->shown.isEmpty());
        QVERIFY(w->other->hasFocus());
        QCOMPARE(edit->displayText(), QString());
        // Back in it, the blanks guide the typing again.
        field->setFocus(Qt::TabFocusReason);
        QCOMPARE(edit->displayText(), QStringLiteral("__/__/____"));
        QTest::keyClicks(edit, "01022026");
        QCOMPARE(field->date(), QDate(2026, 2, 1));
        QVERIFY(!field->isEmpty());
    }

    void erasingEveryDigitIsNotEmptying() {
        QVERIFY(open("dd/MM/yyyy"));
        // The text looks the same as after Alt+Delete, but the field does not count as empty: it
        // is an unfinished entry, and leaving it is refused.
        QTest::keyClick(edit, Qt::Key_Delete); // the whole text is selected
        QCOMPARE(edit->displayText(), QStringLiteral("__/__/____"));
        leave();
        QCOMPARE(boxes->texts(), QStringList{kIncomplete});
        QVERIFY(!field->isEmpty());
    }

    void calendarTakesTheDayOnEnter() {
        QVERIFY(open("dd/MM/yyyy"));
        field->setDate(QDate(2026, 4, 15));
        QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
        QVERIFY(field->isCalendarOpen());
        QCOMPARE(field->calendar()->selectedDate(), QDate(2026, 4, 15));
        // The focus sits on a widget inside the calendar, so the keys have to be sent there and
        // not to the line edit.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && field->calendar()->isAncestorOf(focus));
        QTest::keyClick(focus, Qt::Key_Right);
        QTest::keyClick(focus, Qt::Key_Return);
        QVERIFY(!field->isCalendarOpen());
        // Right moved the selection from the 15th to the 16th, and Enter took it.
        QCOMPARE(field->date(), QDate(2026, 4, 16));
        QCOMPARE(edit->displayText(), QStringLiteral("16/04/2026"));
        QVERIFY(boxes->shown.isEmpty());
    }

    void calendarClosesOnEscapeWithoutChange() {
        QVERIFY(open("dd/MM/yyyy"));
        QTest::keyClick(edit, Qt::Key_Delete, Qt::AltModifier);
        QTest::mouseClick(field->dropDownButton(), Qt::LeftButton);
        QVERIFY(field->isCalendarOpen());
        // An empty field starts the calendar at today.
        QCOMPARE(field->calendar()->selectedDate(), QDate::currentDate());
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && field->calendar()->isAncestorOf(focus));
        QTest::keyClick(focus, Qt::Key_Right);
        QTest::keyClick(focus, Qt::Key_Escape);
        QVERIFY(!field->isCalendarOpen());
        QVERIFY(field->isEmpty());
        // Escape is used up by closing the calendar and does not reach the window, where it would
        // count as a press. The day selected with Right is dropped.
        QCOMPARE(w->escapes, 0);
        QVERIFY(boxes->shown.isEmpty());
    }

    void keyPressHookSeesTypedCharactersFirst() {
        QVERIFY(open("dd/MM/yyyy"));
        QString seen;
        QString textWhenSeen;
        field->onKeyPress = [&](QChar c) {
            seen += c;
            // Overwritten at each call, so the value compared below is from Escape: the hook still
            // saw the typed 2, before the field put the old text back.
            textWhenSeen = edit->displayText();
        };
        QTest::keyClicks(edit, "2");
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Escape);
        // Enter and Escape reach the hook as the characters 13 and 27.
        QCOMPARE(seen, QString("2") + QChar(13) + QChar(27));
        QCOMPARE(textWhenSeen, QStringLiteral("2_/__/____"));
        // Enter went on to the field's own check.
        QCOMPARE(boxes->texts(), QStringList{kIncomplete});
        // Alt+Down types no character.
        QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(seen.size(), 3);
    }

    void hookThatDoesNotEndNormallyStopsTheKey() {
        QVERIFY(open("dd/MM/yyyy"));
        const QString shown = edit->displayText();
        // Two ways of ending early: Enter raises an error that is shown in a box, and the other
        // keys abort without one.
        field->onKeyPress = [](QChar c) {
            if (c == QChar(13))
                throw AppError(QStringLiteral("Falhou"));
            throw SilentAbort{};
        };
        QTest::keyClicks(edit, "15");
        // The hook threw before the digits were inserted, so the selected text was not replaced.
        QCOMPARE(edit->displayText(), shown);
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(w->escapes, 0);
        edit->setText("1_/__/____");
        // Without the hook's exception, this incomplete text would bring up the field's own
        // message on Enter.
        QTest::keyClick(edit, Qt::Key_Return);
        // The hook's error only: the field's own check did not run.
        QCOMPARE(boxes->texts(), QStringList{"Falhou."});
    }

    void hookMovingTheFocusFromAnInvalidTextReportsOnce() {
        QVERIFY(open("dd/MM/yyyy"));
        // With an incomplete text this move is refused and reported at once. The field's own check
        // on Enter comes after the hook and must not report the same text again.
        field->onKeyPress = [this](QChar c) {
            if (c == QChar(13))
                w->other->setFocus();
        };
        QTest::keyClicks(edit, "15");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(boxes->texts(), QStringList{kIncomplete});
        QVERIFY(edit->hasFocus());

        edit->selectAll();
        QTest::keyClicks(edit, "15032026");
        QTest::keyClick(edit, Qt::Key_Return);
        // Still the one box from before: with a valid date the hook's move goes through.
        QCOMPARE(boxes->shown.size(), 1);
        QVERIFY(w->other->hasFocus());
    }
};

QTEST_MAIN(DateFieldTest)
#include "datefield_test.moc"
