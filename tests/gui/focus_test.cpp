// Where the keyboard focus goes once a message box has closed, with boxes
// that run their own event loop as real ones do, however soon the window is
// activated again; clicks that a focus rule refuses, which must do nothing
// else; and keys pressed while the apply writes, which must not answer the
// box that follows.
#include "data/UDM.h"
#include "support/WindowHarness.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"

#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {
// Day that searchLines looks up. The lines it inserts set just a number and a quantity, so the
// tests rely on the default date of a SaleLine falling on this day.
const QDate kDay(2024, 3, 10);
const QString kQuestion = QStringLiteral("Deseja atualizar as quantidades das receitas?");
const QString kInvalid = QStringLiteral("Quantidade inválida.");
const QString kSuccess = QStringLiteral("Quantidades atualizada com sucesso!!!");

using Reactivation = ScriptedBoxes::Reactivation;

// How the boxes of a test are shown and closed.
enum class Boxes {
    ActivatedLater,  // a stand-in; the window is activated again after the action
    ActivatedAtOnce, // a stand-in; the window is activated again as it closes
    Real,            // the program's own boxes, closed with their default button
};

// Shows the program's own boxes while alive and presses each one's default
// button once it is up; records their texts.
class RealBoxes {
  public:
    // Swaps in the program's own boxes and remembers the ones it replaces. A box that runs its own
    // event loop blocks the code that opened it, so the closing is left to a 10 ms timer, which
    // goes on firing inside that loop.
    RealBoxes() : m_previous(setMessageBoxes(&m_boxes)) {
        QObject::connect(&m_closer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The timer can fire before a box is up, or again while a box already clicked is still
            // closing; without the last test its text would be recorded twice. m_pressed is a
            // QPointer, so it turns null when its box is deleted, and a later box at the same
            // address still counts as new.
            if (!box || !box->isVisible() || box == m_pressed)
                return;
            m_pressed = box;
            texts << box->text();
            QAbstractButton* button = box->defaultButton();
            if (!button)
                button = box->buttons().value(0);
            button->click();
        });
        m_closer.start(10);
    }
    // Runs before the members are destroyed, so the installed pointer does not outlive m_boxes.
    // The boxes found at construction must still exist here.
    ~RealBoxes() { setMessageBoxes(m_previous); }
    QStringList texts;

  private:
    QtMessageBoxes m_boxes;
    MessageBoxes* m_previous;
    QTimer m_closer;
    QPointer<QMessageBox> m_pressed;
};
} // namespace

// Tests follow one path: searchLines fills the grid with the cursor on the quantity of the first
// row, something is typed, showBoxes picks how the next boxes behave, one key or click triggers
// them, and activateAgain brings the window back before the focus is checked.
class FocusTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testdb::ScratchDatabase> db;
    // Has to outlive realBoxes, which puts back the boxes that were installed while this harness
    // existed. For that reason cleanup() resets realBoxes first.
    std::unique_ptr<WindowHarness> h;
    std::unique_ptr<RealBoxes> realBoxes;

    // From now on boxes are shown as `how` says.
    void showBoxes(Boxes how) {
        // Call it after searchLines, which checks the harness's own record of boxes. In the real
        // case that record stays empty from here on, so read the texts through texts().
        if (how == Boxes::Real) {
            realBoxes = std::make_unique<RealBoxes>();
            return;
        }
        h->boxes.withEventLoop = true;
        h->boxes.reactivation =
            how == Boxes::ActivatedAtOnce ? Reactivation::AtOnce : Reactivation::Platform;
    }
    QStringList texts() { return realBoxes ? realBoxes->texts : h->boxes.texts(); }

    ReceitaDataset& ds() { return DM->QReceita; }
    // Inserts one sale line per entry, numbered from 1, then searches. A std::nullopt entry leaves
    // the line without a quantity. The focus arrives through the event loop, hence the QTRY. A
    // failed check returns from this helper alone; the calling test goes on.
    void searchLines(const QList<std::optional<int>>& qtdes) {
        for (int i = 0; i < qtdes.size(); ++i) {
            testdb::SaleLine l;
            l.numlanc = i + 1;
            l.qtde = qtdes[i];
            testdb::insertSale(db->admin(), l);
        }
        h->search(kDay, kDay);
        QVERIFY(h->boxes.shown.isEmpty());
        QTRY_VERIFY(h->grid()->hasFocus());
    }
    // Lets the action's leftovers run, then brings the window back if
    // nothing has yet.
    void activateAgain() {
        WindowHarness::settle();
        if (!h->window->isActiveWindow())
            h->window->activateWindow();
        QTRY_VERIFY(h->window->isActiveWindow());
        // Activation can itself queue focus changes; these must have run before a test looks at
        // the focus.
        WindowHarness::settle();
    }

  private slots:
    void initTestCase() {
        if (!testdb::available())
            QSKIP("no test server (ACERTO_TEST_DB_PORT unset)");
        db = std::make_unique<testdb::ScratchDatabase>("acerto_gui_focus");
    }
    void init() {
        realBoxes.reset();
        // The tests insert lines numbered from 1 again, so the rows of the previous one have to be
        // gone before the new window opens.
        db->reload();
        h = std::make_unique<WindowHarness>(db->name());
        QVERIFY(h->showActive());
    }
    void cleanup() {
        realBoxes.reset();
        h.reset();
    }
    void cleanupTestCase() { db.reset(); }

    void theGridKeepsTheFocusAfterTheEntryRulesBox_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("commit");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<bool>("editorStays");
        QTest::addColumn<int>("row");
        // "stays" says whether the editor remains open after the box, "row" where the cursor ends.
        // Negative and empty entries close the editor, and Tab still moves on to row 1; "12-"
        // holds the editor open in row 0 even on Tab.
        const struct {
            const char* name;
            const char* typed;
            int commit;
            bool stays;
            int row;
        } cases[] = {
            {"negative, Enter", "-3", Qt::Key_Return, false, 0},
            {"negative, Tab", "-3", Qt::Key_Tab, false, 1},
            {"empty, Enter", "", Qt::Key_Return, false, 0},
            {"empty, Tab", "", Qt::Key_Tab, false, 1},
            {"refused, Enter", "12-", Qt::Key_Return, true, 0},
            {"refused, Tab", "12-", Qt::Key_Tab, true, 0},
        };
        for (const auto& c : cases) {
            // Crosses the 6 entries with the 3 kinds of box, giving 18 rows. The enum travels as
            // an int and is cast back in the test, so it needs no metatype declaration of its own.
            for (const auto& [how, name] : {std::pair{Boxes::ActivatedLater, "activated later"},
                                            std::pair{Boxes::ActivatedAtOnce, "activated at once"},
                                            std::pair{Boxes::Real, "real box"}}) {
                QTest::addRow("%s, %s", c.name, name)
                    << QString::fromLatin1(c.typed) << c.commit << int(how) << c.stays << c.row;
            }
        }
    }
    void theGridKeepsTheFocusAfterTheEntryRulesBox() {
        QFETCH(QString, typed);
        QFETCH(int, commit);
        QFETCH(int, boxes);
        QFETCH(bool, editorStays);
        QFETCH(int, row);
        searchLines({1, 2, 3});
        // Kept to prove at the end that the digit typed after the box did not land in the start
        // date.
        const QDate start = h->window->dtInicio->date();
        // A digit erased again leaves the cell edited and empty.
        h->type(typed.isEmpty() ? QStringLiteral("5") : typed);
        if (typed.isEmpty())
            h->key(Qt::Key_Backspace);
        showBoxes(Boxes(boxes));
        h->key(commit);
        // Exactly one box: neither the closing of it nor the return of the focus may validate the
        // entry a second time.
        QCOMPARE(texts(), QStringList{kInvalid});
        activateAgain();

        QVERIFY2(WindowHarness::focusIn(h->grid()),
                 QApplication::focusWidget()
                     ? QApplication::focusWidget()->metaObject()->className()
                     : "no focus");
        QCOMPARE(h->grid()->editorOpen(), editorStays);
        QCOMPARE(h->current(), h->cell(row, 7));
        // The next digit goes into the quantity, not into a date.
        h->key(Qt::Key_8);
        QVERIFY(h->grid()->editorOpen());
        // Compares the ending alone because both outcomes pass here: a newly opened editor holds
        // "8", while the one kept open after "12-" holds the old text with the 8 added.
        QVERIFY(h->grid()->editor()->text().endsWith(QLatin1Char('8')));
        QCOMPARE(h->window->dtInicio->date(), start);
    }

    void theGridKeepsTheFocusAfterTheApplysSuccess_data() {
        QTest::addColumn<int>("boxes");
        QTest::newRow("activated later") << int(Boxes::ActivatedLater);
        QTest::newRow("activated at once") << int(Boxes::ActivatedAtOnce);
        QTest::newRow("real box") << int(Boxes::Real);
    }
    void theGridKeepsTheFocusAfterTheApplysSuccess() {
        QFETCH(int, boxes);
        searchLines({1, 2, 3});
        // The 7 is still in the open editor when F5 is pressed, so the apply has to commit it
        // before asking its question.
        h->type(QStringLiteral("7"));
        QVERIFY(h->grid()->editorOpen());
        showBoxes(Boxes(boxes));
        h->key(Qt::Key_F5);
        QCOMPARE(texts(), (QStringList{kQuestion, kSuccess}));
        QVERIFY(h->boxes.closedByKey.isEmpty());
        activateAgain();

        QVERIFY(WindowHarness::focusIn(h->grid()));
        QCOMPARE(h->current(), h->cell(0, 7));
        h->key(Qt::Key_8);
        QVERIFY(h->grid()->editorOpen());
        // Exactly "8", not "78": the editor of the applied 7 was closed, and the digit opened a
        // new one that replaces the value.
        QCOMPARE(h->grid()->editor()->text(), QStringLiteral("8"));
    }

    void aClickThatAFocusRuleRefusesDoesNothing_data() {
        QTest::addColumn<bool>("inDate");
        QTest::addColumn<QString>("target");
        QTest::newRow("date, Pesquisar") << true << "BitBtn1";
        QTest::newRow("date, Atualizar") << true << "BitBtn2";
        QTest::newRow("date, another row") << true << "row";
        QTest::newRow("cell, Pesquisar") << false << "BitBtn1";
        QTest::newRow("cell, Atualizar") << false << "BitBtn2";
    }
    // Leaves either a date or a quantity in a state its rule refuses, then clicks elsewhere.
    // Taking the focus away raises the refusal box, and the click that caused it must not search,
    // apply or move the cursor.
    void aClickThatAFocusRuleRefusesDoesNothing() {
        QFETCH(bool, inDate);
        QFETCH(QString, target);
        searchLines({1, 2, 3});
        QLineEdit* date = h->window->dtInicio->lineEdit();
        if (inDate) {
            // A date with its year erased.
            date->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(date->hasFocus());
            // Selects and erases the whole text, then types day and month, 15 and 03, with no year
            // behind them.
            QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(date, Qt::Key_Backspace);
            QTest::keyClicks(date, QStringLiteral("1503"));
        } else {
            h->type(QStringLiteral("12-"));
        }
        showBoxes(Boxes::ActivatedAtOnce);
        QObject scope;
        int opened = 0;
        // The dataset signals reset when it closes as well as when it opens. Adding active()
        // counts openings only: a search adds 0 on the close and 1 on the open. The connection
        // ends with `scope`, so the lambda does not outlast the test's locals.
        connect(&ds(), &ReceitaDataset::reset, &scope, [&] { opened += ds().active(); });
        QPushButton* button = target == QLatin1String("BitBtn1")   ? h->window->BitBtn1
                              : target == QLatin1String("BitBtn2") ? h->window->BitBtn2
                                                                   : nullptr;
        // The "row" target has no button; it clicks the centre of a cell in row 2. Item views take
        // mouse events on their viewport, so the click is sent there.
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            QTest::mouseClick(h->grid()->viewport(), Qt::LeftButton, {},
                              h->grid()->visualRect(h->cell(2, 1)).center());
        activateAgain();

        QCOMPARE(h->boxes.shown.size(), 1); // the refusal's own, nothing else
        QCOMPARE(opened, 0);
        // Still the first row's quantity, even when the click was aimed at row 2.
        QCOMPARE(h->current(), h->cell(0, 7));
        // The box opens in the middle of the mouse press, so a button could be left drawn as
        // pressed without its release.
        QVERIFY(!h->window->BitBtn1->isDown());
        QVERIFY(!h->window->BitBtn2->isDown());
        if (inDate)
            QTRY_VERIFY(date->hasFocus());
        else
            QTRY_VERIFY(h->grid()->editor() && h->grid()->editor()->hasFocus());
        // The next click, once the rule is met, is an ordinary one.
        if (inDate)
            QTest::keyClick(date, Qt::Key_Escape);
        else
            h->key(Qt::Key_Escape);
        WindowHarness::settle();
        // Forgets the refusal, so that what follows starts from an empty record.
        h->boxes.clear();
        QTest::mouseClick(h->window->BitBtn1, Qt::LeftButton);
        WindowHarness::settle();
        QCOMPARE(opened, 1);
        QVERIFY(!h->window->BitBtn1->isDown());
    }

    // "outcome" is how the second box's text begins, not the whole of it, since the error text
    // goes on after "UpdateSql". The missing quantity makes the apply end in the invalid quantity
    // box instead of success.
    void keysPressedWhileTheApplyWritesAreDiscarded_data() {
        QTest::addColumn<QList<std::optional<int>>>("qtdes");
        QTest::addColumn<bool>("deleteARow");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("success") << QList<std::optional<int>>{1, 2} << false << kSuccess;
        QTest::newRow("a failing row")
            << QList<std::optional<int>>{1, std::nullopt} << false << kInvalid;
        // A pending deletion cannot be written: the error box.
        QTest::newRow("a failed write")
            << QList<std::optional<int>>{1, 2} << true << QStringLiteral("UpdateSql");
    }
    void keysPressedWhileTheApplyWritesAreDiscarded() {
        QFETCH(QList<std::optional<int>>, qtdes);
        QFETCH(bool, deleteARow);
        QFETCH(QString, outcome);
        searchLines(qtdes);
        if (deleteARow) {
            // Marks the current row as deleted. Boxes shown on the way are dropped from the
            // record, so the count of 2 below covers the F5 alone.
            h->key(Qt::Key_Delete, Qt::ControlModifier);
            h->boxes.clear();
        }
        h->boxes.withEventLoop = true;
        h->boxes.reactivation = Reactivation::AtOnce;
        // Runs as soon as the question is answered, just before the apply starts its work. Escape
        // and Return are pressed at that point, so if they were kept they would reach the next
        // box. The test on the text keeps the second box from pressing them again.
        h->boxes.onAnswered = [](const MessageRequest& box) {
            if (box.text == kQuestion)
                WindowHarness::pressWhileBlocked({Qt::Key_Escape, Qt::Key_Return});
        };
        h->key(Qt::Key_F5);
        h->boxes.onAnswered = nullptr;
        WindowHarness::settle();
        QCOMPARE(h->boxes.shown.size(), 2);
        QCOMPARE(h->boxes.shown[0].text, kQuestion);
        QVERIFY2(h->boxes.shown[1].text.startsWith(outcome), qPrintable(h->boxes.shown[1].text));
        // The second box was not answered by either key. The checks below cover the keys arriving
        // late instead: Escape could close the window, and Return could act on the grid.
        QCOMPARE(h->boxes.closedByKey, QStringList());
        QVERIFY(h->window->isVisible());
        QVERIFY(!h->grid()->editorOpen());
        QVERIFY(!h->window->commandRunning());
    }
};

QTEST_MAIN(FocusTest)
#include "focus_test.moc"
