// The window's keyboard commands in each focus situation: F4 toggling
// between the grid and the start date, F3 and F5 with modifiers, Escape
// closing without writing, Enter walking the date fields into the search.
#include "data/UDM.h"
#include "support/WindowHarness.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {
// Day that the searches look up; the lines from insertNumbered have to fall on it.
const QDate kDay(2024, 3, 10);
const QString kQuestion = QStringLiteral("Deseja atualizar as quantidades das receitas?");
const QString kInvalid = QStringLiteral("Quantidade inválida.");
} // namespace

// Each test starts with a reloaded database and a new active window whose focus is in the start
// date. Most then call searchLines, which moves the focus to the grid with the cursor on the
// quantity, column 7, of the first row, and send their keys from there.
class KeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testdb::ScratchDatabase> db;
    std::unique_ptr<WindowHarness> h;

    ReceitaDataset& ds() { return DM->QReceita; }
    // Line numbers double as quantities: with 2 lines the quantities are 1 and 2. Later checks
    // rely on this, such as the "1" in the first row and the sum of 3 in the database.
    void searchLines(int count) {
        db->insertNumbered(count);
        h->search(kDay, kDay);
        QVERIFY(h->boxes.shown.isEmpty());
        QTRY_VERIFY(h->grid()->hasFocus());
    }
    // A name that matches none of the first three gives the apply button, so a misspelt name in a
    // data row would not be noticed here.
    QWidget* focusTarget(const QString& name) {
        if (name == QLatin1String("dtInicio"))
            return h->window->dtInicio;
        if (name == QLatin1String("dtFim"))
            return h->window->dtFim;
        if (name == QLatin1String("BitBtn1"))
            return h->window->BitBtn1;
        return h->window->BitBtn2;
    }

  private slots:
    void initTestCase() {
        if (!testdb::available())
            QSKIP("no test server (ACERTO_TEST_DB_PORT unset)");
        db = std::make_unique<testdb::ScratchDatabase>("acerto_gui_keys");
    }
    void init() {
        db->reload();
        h = std::make_unique<WindowHarness>(db->name());
        QVERIFY(h->showActive());
        // Waited for because tests such as the Enter walk press their first key without setting
        // the focus themselves.
        QTRY_VERIFY(WindowHarness::focusIn(h->window->dtInicio));
    }
    void cleanup() { h.reset(); }
    void cleanupTestCase() { db.reset(); }

    void f4DoesNothingWithoutRows() {
        h->key(Qt::Key_F4);
        // There is no change to wait for, so a QTRY would pass at once. The short wait gives a
        // delayed focus change the time to show up before the check.
        QTest::qWait(10);
        QVERIFY(WindowHarness::focusIn(h->window->dtInicio));
        QVERIFY(!h->grid()->hasFocus());
        // A search without rows leaves the dataset open and empty: the same.
        h->search(kDay, kDay);
        // The box that reports the empty result. The same count after F4 shows that the key added
        // none.
        QCOMPARE(h->boxes.shown.size(), 1);
        h->key(Qt::Key_F4);
        QTest::qWait(10);
        QVERIFY(WindowHarness::focusIn(h->window->dtInicio));
        QCOMPARE(h->boxes.shown.size(), 1);
    }

    void f4FromTheGridGoesToTheStartDate_data() {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("F4") << int(Qt::NoModifier);
        QTest::newRow("Alt+F4") << int(Qt::AltModifier);
    }
    // Leaves the grid from another row and column to show what F4 changes: the row is kept, while
    // the column goes back to the quantity. Alt+F4 has to act the same way and not close the
    // window, hence the check that it is still visible.
    void f4FromTheGridGoesToTheStartDate() {
        QFETCH(int, modifiers);
        searchLines(2);
        h->key(Qt::Key_Down);
        h->key(Qt::Key_Left);
        h->key(Qt::Key_Left);
        // From row 0, column 7: Down gives row 1, and Left twice gives column 5.
        QCOMPARE(h->current(), h->cell(1, 5));
        h->key(Qt::Key_F4, Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(WindowHarness::focusIn(h->window->dtInicio));
        QCOMPARE(h->current(), h->cell(1, 7));
        QVERIFY(h->window->isVisible());
    }

    void f4FromElsewhereGoesToTheGrid_data() {
        QTest::addColumn<QString>("from");
        QTest::newRow("start date") << "dtInicio";
        QTest::newRow("end date") << "dtFim";
        QTest::newRow("search button") << "BitBtn1";
        QTest::newRow("apply button") << "BitBtn2";
    }
    void f4FromElsewhereGoesToTheGrid() {
        QFETCH(QString, from);
        searchLines(2);
        // Column 2 is set on purpose. Had the cursor stayed on column 7, the test could not tell
        // that F4 puts it back there.
        h->grid()->setCurrentIndex(h->cell(0, 2));
        focusTarget(from)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(WindowHarness::focusIn(focusTarget(from)));
        h->key(Qt::Key_F4);
        QTRY_VERIFY(h->grid()->hasFocus());
        QCOMPARE(h->current(), h->cell(0, 7));
        QVERIFY(h->boxes.shown.isEmpty());
    }

    void f4WhileTypingCommitsAndKeepsTheFocus_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused") << "12-" << true;
        QTest::newRow("accepted") << "8" << false;
    }
    // With an editor open F4 commits the entry but does not go on to the dates. "8" is accepted
    // and lands in the dataset; "12-" raises one box, the dataset keeps its 1, and the typed text
    // remains in the editor.
    void f4WhileTypingCommitsAndKeepsTheFocus() {
        QFETCH(QString, text);
        QFETCH(bool, refused);
        searchLines(2);
        h->type(text);
        h->key(Qt::Key_F4);
        QTest::qWait(10);
        QVERIFY(WindowHarness::focusIn(h->grid()));
        QCOMPARE(h->current(), h->cell(0, 7));
        QCOMPARE(h->boxes.texts(), refused ? QStringList{kInvalid} : QStringList{});
        QCOMPARE(h->grid()->cellEdited(), refused);
        QCOMPARE(ds().asInteger(ReceitaField::qtd_prod_receita), refused ? 1 : 8);
        if (refused)
            QCOMPARE(h->grid()->editor()->text(), text);
    }

    void modifiersDoNotMatter_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("applies"); // else searches
        QTest::newRow("Shift+F5") << int(Qt::Key_F5) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+F5") << int(Qt::Key_F5) << int(Qt::ControlModifier) << true;
        QTest::newRow("Alt+F5") << int(Qt::Key_F5) << int(Qt::AltModifier) << true;
        QTest::newRow("Shift+F3") << int(Qt::Key_F3) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+F3") << int(Qt::Key_F3) << int(Qt::ControlModifier) << false;
    }
    // The same commands must run whichever modifier is held. For F5 the question alone proves that
    // the apply started; for F3 the filled grid proves the search.
    void modifiersDoNotMatter() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, applies);
        // Inserts without searching, unlike searchLines, because in the F3 rows the key under test
        // has to open the dataset itself.
        db->insertNumbered(2);
        h->window->dtInicio->setDate(kDay);
        h->window->dtFim->setDate(kDay);
        if (applies) {
            h->search(kDay, kDay);
            // Answering No stops the apply after its question, so exactly one text is expected
            // below.
            h->boxes.answerNext(MbResult::No);
        }
        h->key(key, Qt::KeyboardModifiers(modifiers));
        if (applies) {
            QCOMPARE(h->boxes.texts(), QStringList{kQuestion});
        } else {
            QVERIFY(h->boxes.shown.isEmpty());
            QVERIFY(ds().active());
            QCOMPARE(ds().visibleCount(), 2);
            QTRY_VERIFY(h->grid()->hasFocus());
            QCOMPARE(h->current(), h->cell(0, 7));
        }
    }

    // The search has to throw away the open editor without committing it. A commit would show up
    // as a pending edit, or as 44 in the cell where the stored 1 is expected.
    void f3WhileTypingSearchesOnceAndDropsTheText() {
        searchLines(2);
        h->type(QStringLiteral("44"));
        QObject scope;
        int resets = 0;
        connect(&ds(), &ReceitaDataset::reset, &scope, [&] { ++resets; });
        h->key(Qt::Key_F3);
        // One search: closed, then opened again.
        QCOMPARE(resets, 2);
        QVERIFY(h->boxes.shown.isEmpty());
        QVERIFY(!h->grid()->editorOpen());
        QCOMPARE(h->text(0, 7), QStringLiteral("1"));
        QVERIFY(!ds().hasPendingEdits());
        QTRY_VERIFY(h->grid()->hasFocus());
        QCOMPARE(h->current(), h->cell(0, 7));
    }

    void escapeClosesWithoutWriting_data() {
        QTest::addColumn<QString>("from");
        QTest::newRow("cell editor") << "editor";
        QTest::newRow("grid") << "grid";
        QTest::newRow("start date") << "dtInicio";
    }
    void escapeClosesWithoutWriting() {
        QFETCH(QString, from);
        searchLines(2);
        h->type(QStringLiteral("77"));
        // Moving down commits the 77 to the dataset as a pending edit without writing it to the
        // database.
        h->key(Qt::Key_Down);
        QVERIFY(ds().hasPendingEdits());
        // For the editor case an 88 is left uncommitted in the second row, on top of the pending
        // 77. The "grid" case needs no branch, as the focus is already there.
        if (from == QLatin1String("editor")) {
            h->type(QStringLiteral("88"));
        } else if (from == QLatin1String("dtInicio")) {
            h->window->dtInicio->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(WindowHarness::focusIn(h->window->dtInicio));
        }
        // Closing the main window ends the program.
        QVERIFY(h->window->testAttribute(Qt::WA_QuitOnClose));
        h->key(Qt::Key_Escape);
        QTRY_VERIFY(!h->window->isVisible());
        QVERIFY(h->boxes.shown.isEmpty());
        // Neither the pending nor the uncommitted quantity may have reached the table.
        QCOMPARE(db->admin().number("SELECT COUNT(*) FROM venda_receita WHERE qtde IN (77, 88)"),
                 0);
        // The stored quantities are still 1 and 2.
        QCOMPARE(db->admin().number("SELECT SUM(qtde) FROM venda_receita"), 3);
    }

    // The first Enter just moves from the start date to the end date, and the dataset must still
    // be closed then. The second one, in the end date, runs the search and moves on to the grid.
    void enterWalksTheDateFieldsIntoTheSearch() {
        db->insertNumbered(2);
        h->window->dtInicio->setDate(kDay);
        h->window->dtFim->setDate(kDay);
        h->key(Qt::Key_Return);
        QTRY_VERIFY(WindowHarness::focusIn(h->window->dtFim));
        QVERIFY(!ds().active());
        h->key(Qt::Key_Return);
        QVERIFY(h->boxes.shown.isEmpty());
        QVERIFY(ds().active());
        QCOMPARE(ds().visibleCount(), 2);
        QTRY_VERIFY(h->grid()->hasFocus());
        QCOMPARE(h->current(), h->cell(0, 7));
    }

    void enterOnAFocusedButtonPressesIt_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("searches");
        QTest::addColumn<QStringList>("shown");
        // Texts of an apply that ran to its end, in order. Enter and Space on the apply button
        // must both give them, with no search counted. Ctrl+Enter must press nothing, so its row
        // expects neither a search nor a box.
        const QStringList applied{kQuestion,
                                  QStringLiteral("Quantidades atualizada com sucesso!!!")};
        QTest::newRow("Pesquisar, Enter")
            << "BitBtn1" << int(Qt::Key_Return) << int(Qt::NoModifier) << 1 << QStringList();
        QTest::newRow("Pesquisar, keypad Enter")
            << "BitBtn1" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1 << QStringList();
        QTest::newRow("Atualizar, Enter")
            << "BitBtn2" << int(Qt::Key_Return) << int(Qt::NoModifier) << 0 << applied;
        QTest::newRow("Atualizar, Space")
            << "BitBtn2" << int(Qt::Key_Space) << int(Qt::NoModifier) << 0 << applied;
        QTest::newRow("Atualizar, Ctrl+Enter")
            << "BitBtn2" << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0 << QStringList();
    }
    void enterOnAFocusedButtonPressesIt() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, searches);
        QFETCH(QStringList, shown);
        searchLines(2);
        QObject scope;
        int opened = 0;
        // Connected after searchLines, so that its own search is not counted. A search resets the
        // dataset twice, but only the opening adds 1, which is why the search rows expect 1 and
        // not 2.
        connect(&ds(), &ReceitaDataset::reset, &scope, [&] { opened += ds().active(); });
        focusTarget(button)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focusTarget(button)->hasFocus());
        h->key(key, Qt::KeyboardModifiers(modifiers));
        // Lets queued work run before counting, so a second press handled late would still be
        // caught.
        WindowHarness::settle();
        QCOMPARE(opened, searches);
        QCOMPARE(h->boxes.texts(), shown);
    }

    // No lines are inserted here, so the search finds nothing. After its box the focus must not
    // stay in the end date but return to the start, ready for another range.
    void enterInTheEndDateWithoutRowsGoesBackToTheStartDate() {
        h->window->dtFim->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(WindowHarness::focusIn(h->window->dtFim));
        h->key(Qt::Key_Return);
        QCOMPARE(h->boxes.texts(),
                 QStringList{QStringLiteral("Não existem dados para essa seleção")});
        QTRY_VERIFY(WindowHarness::focusIn(h->window->dtInicio));
    }
};

QTEST_MAIN(KeysTest)
#include "keys_test.moc"
