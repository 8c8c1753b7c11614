// The apply action from the window: the question, text pending in the cell
// editor, the check of every row, the row and column it leaves current, the
// display's suspension, and commands refused while the apply runs.
#include "data/EditCache.h"
#include "data/UDM.h"
#include "support/WindowHarness.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <optional>

namespace {
// Used as both ends of the search range, so a search covers this single day.
const QDate kDay(2024, 3, 10);
const QString kQuestion = QStringLiteral("Deseja atualizar as quantidades das receitas?");
const QString kInvalid = QStringLiteral("Quantidade inválida.");
const QString kSuccess = QStringLiteral("Quantidades atualizada com sucesso!!!");
} // namespace

// One scratch database serves the whole class and is reloaded before each test, while the window
// harness is built anew each time. The harness is declared after the database and released in
// cleanup(), so the window is gone before the database it works on.
class ApplyWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testdb::ScratchDatabase> db;
    std::unique_ptr<WindowHarness> h;

    ReceitaDataset& ds() { return DM->QReceita; }
    // One line per quantity, in this order.
    void searchLines(const QList<std::optional<int>>& qtdes) {
        for (int i = 0; i < qtdes.size(); ++i) {
            testdb::SaleLine l;
            l.numlanc = i + 1;
            l.descricao = QStringLiteral("Produto %1").arg(i + 1);
            l.qtde = qtdes[i];
            testdb::insertSale(db->admin(), l);
        }
        h->search(kDay, kDay);
        // A failed check here returns from this helper and not from the test that called it; the
        // test runs on, already marked as failed.
        QVERIFY(h->boxes.shown.isEmpty());
        // The tests type straight after the search, so wait until the grid has taken the focus.
        QTRY_VERIFY(h->grid()->hasFocus());
    }
    // The quantities in the database, in the order of the lines.
    QStringList stored() {
        // Read through the admin connection and not through the dataset, so a quantity that is
        // merely cached in the window does not show up here.
        QStringList out;
        for (const auto& [id, qtde] : testdb::allQtdes(db->admin()))
            out << (qtde ? QString::number(*qtde) : QStringLiteral("null"));
        return out;
    }
    // Callers compare the number or the texts of the boxes first, which ends the test before an
    // index could point past the list.
    const MessageRequest& box(int i) { return h->boxes.shown.at(i); }

  private slots:
    void initTestCase() {
        // A skip raised in initTestCase() skips all the tests of the class. The database pointer
        // is then still null, which the reset in cleanupTestCase() accepts.
        if (!testdb::available())
            QSKIP("no test server (ACERTO_TEST_DB_PORT unset)");
        db = std::make_unique<testdb::ScratchDatabase>("acerto_gui_apply");
    }
    void init() {
        // The data is restored before the window is built, so a new window starts from the
        // reloaded rows and not from what the last test wrote.
        db->reload();
        h = std::make_unique<WindowHarness>(db->name());
        QVERIFY(h->showActive());
    }
    // Runs after a failed test as well, so no window stays open on the database while init()
    // reloads it.
    void cleanup() { h.reset(); }
    void cleanupTestCase() { db.reset(); }

    void nothingHappensWithoutRows() {
        h->key(Qt::Key_F5);
        QVERIFY(h->boxes.shown.isEmpty());
        h->search(kDay, kDay);
        QCOMPARE(h->boxes.shown.size(), 1); // no data
        h->key(Qt::Key_F5);
        // The count stays at 1: with an empty result, F5 does not even ask its question.
        QCOMPARE(h->boxes.shown.size(), 1);
    }

    void noToTheQuestionChangesNothing() {
        searchLines({1, 2});
        h->type(QStringLiteral("9"));
        // The answer is queued before the key, because the question is put and answered while F5
        // is being handled. Tests that queue none get past the question.
        h->boxes.answerNext(MbResult::No);
        h->key(Qt::Key_F5);
        QCOMPARE(h->boxes.texts(), QStringList{kQuestion});
        QCOMPARE(box(0).caption, QStringLiteral("Atenção"));
        QCOMPARE(box(0).buttons, MbButtons::YesNo);
        QCOMPARE(box(0).owner, h->window.get());
        // The editor keeps its text; nothing was posted or written.
        QVERIFY(h->grid()->editorOpen());
        QCOMPARE(h->grid()->editor()->text(), QStringLiteral("9"));
        QVERIFY(h->grid()->cellEdited());
        // Typing has put the row into Edit, but a change counts as pending once the row is posted,
        // hence no pending edits on the next line.
        QCOMPARE(ds().state(), ReceitaDataset::State::Edit);
        QVERIFY(!ds().hasPendingEdits());
        QCOMPARE(stored(), (QStringList{"1", "2"}));
    }

    void theFirstFailingRowBecomesCurrent() {
        // The first row passes, the second fails for being null and the third for being negative.
        // The runs below therefore stop at the second row, then at the third, and then succeed.
        searchLines({5, std::nullopt, -2});
        // From elsewhere: another column current and the focus in a date field.
        h->grid()->setCurrentIndex(h->cell(0, 3));
        h->window->dtFim->setFocus();
        QTRY_VERIFY(WindowHarness::focusIn(h->window->dtFim));

        h->key(Qt::Key_F5);
        QCOMPARE(h->boxes.texts(), (QStringList{kQuestion, kInvalid}));
        QCOMPARE(box(1).owner, h->window.get());
        QCOMPARE(box(1).caption, QStringLiteral("Atenção"));
        // The model counts rows from 0 and recNo() from 1, so row 1 here and record 2 below are
        // the same line. Column 7 holds the quantity.
        QCOMPARE(h->current(), h->cell(1, 7));
        QCOMPARE(ds().recNo(), 2);
        QTRY_VERIFY(h->grid()->hasFocus());
        QVERIFY(!ds().controlsDisabled());
        QCOMPARE(stored(), (QStringList{"5", "null", "-2"}));

        // Corrected, the next run stops at the next failing row.
        h->boxes.clear();
        h->type(QStringLiteral("4"));
        h->key(Qt::Key_F5);
        QCOMPARE(h->boxes.texts(), (QStringList{kQuestion, kInvalid}));
        QCOMPARE(h->current(), h->cell(2, 7));
        QVERIFY(!ds().controlsDisabled());
        // The 4 has passed the check but is still just cached. A check that fails on a later row
        // keeps the earlier ones from being written too.
        QCOMPARE(stored(), (QStringList{"5", "null", "-2"}));

        h->boxes.clear();
        h->type(QStringLiteral("6"));
        h->key(Qt::Key_F5);
        QCOMPARE(h->boxes.texts(), (QStringList{kQuestion, kSuccess}));
        QCOMPARE(stored(), (QStringList{"5", "4", "6"}));
    }

    void textPendingInTheEditorGoesThroughTheEntryRules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("refused");
        // "12-" is no number, so the entry rules refuse it and the apply ends there, with one
        // message. "-4" is committed with the entry rules' message, and then the check of the rows
        // stops at it with a second one.
        QTest::newRow("refused") << "12-" << QStringList{kQuestion, kInvalid} << true;
        QTest::newRow("negative") << "-4" << QStringList{kQuestion, kInvalid, kInvalid} << false;
    }
    void textPendingInTheEditorGoesThroughTheEntryRules() {
        QFETCH(QString, text);
        QFETCH(QStringList, messages);
        QFETCH(bool, refused);
        searchLines({1, 2});
        h->key(Qt::Key_Down);
        h->type(text);
        h->key(Qt::Key_F5);
        QCOMPARE(h->boxes.texts(), messages);
        // The entry rules' box has no owner; the apply's own has the window.
        QCOMPARE(box(1).owner, nullptr);
        if (messages.size() > 2)
            QCOMPARE(box(2).owner, h->window.get());
        if (refused) {
            // The text stays in the editor, still to be committed.
            QVERIFY(h->grid()->editorOpen());
            QCOMPARE(h->grid()->editor()->text(), text);
            QVERIFY(h->grid()->cellEdited());
            // The refused text did not reach the edit buffer, which still holds the 2 the row came
            // with.
            QCOMPARE(ds().asInteger(ReceitaField::qtd_prod_receita), 2);
        } else {
            // Committed and posted; the check stopped at it.
            QVERIFY(!h->grid()->cellEdited());
            QCOMPARE(ds().state(), ReceitaDataset::State::Browse);
            QCOMPARE(ds().asInteger(ReceitaField::qtd_prod_receita), -4);
            QCOMPARE(ds().mark(1), RowMark::Changed);
        }
        QCOMPARE(h->current(), h->cell(1, 7));
        QVERIFY(!ds().controlsDisabled());
        QCOMPARE(stored(), (QStringList{"1", "2"}));
    }

    void successWritesAndReturnsToTheRow() {
        searchLines({1, 2, 3});
        // This quantity is posted by the move down, while the 22 is still in the editor when F5
        // comes. The apply has to write both and leave the third row's 3 alone.
        h->type(QStringLiteral("11"));
        h->key(Qt::Key_Down);
        h->type(QStringLiteral("22"));
        h->key(Qt::Key_F5);
        QCOMPARE(h->boxes.texts(), (QStringList{kQuestion, kSuccess}));
        QCOMPARE(box(1).owner, h->window.get());
        QCOMPARE(box(1).caption, QStringLiteral("Atenção"));
        QCOMPARE(stored(), (QStringList{"11", "22", "3"}));
        QCOMPARE(ds().recNo(), 2);
        QCOMPARE(h->current(), h->cell(1, 7));
        QVERIFY(!ds().controlsDisabled());
        QCOMPARE(ds().state(), ReceitaDataset::State::Browse);
        QVERIFY(!ds().hasPendingEdits());
        QCOMPARE(h->text(0, 7), QStringLiteral("11"));
        QCOMPARE(h->text(1, 7), QStringLiteral("22"));
    }

    void successWithNothingEdited() {
        searchLines({1, 2});
        h->key(Qt::Key_F5);
        // Success is reported even though there was no change to write.
        QCOMPARE(h->boxes.texts(), (QStringList{kQuestion, kSuccess}));
        QCOMPARE(h->current(), h->cell(0, 7));
    }

    void aFailedApplyResumesTheDisplay() {
        searchLines({1, 2, 3});
        h->type(QStringLiteral("11"));
        h->key(Qt::Key_Down);
        h->key(Qt::Key_Delete, Qt::ControlModifier); // the second row: a pending deletion
        QCOMPARE(h->grid()->model()->rowCount(), 2);
        // Drops whatever the deletion may have shown, so that box(0) is the apply's question.
        h->boxes.clear();
        h->key(Qt::Key_F5);
        QCOMPARE(h->boxes.shown.size(), 2);
        QCOMPARE(box(0).text, kQuestion);
        // The pending deletion is what fails: the message says that there is no SQL text to carry
        // it out.
        QVERIFY2(box(1).text.contains(QStringLiteral("UpdateSql query is empty")),
                 qPrintable(box(1).text));
        QCOMPARE(box(1).icon, MbIcon::Error);
        QVERIFY(!ds().controlsDisabled());
        // The cursor stays on the last row, as a check row by row leaves it,
        // and the grid follows it.
        QCOMPARE(ds().recNo(), 2);
        // Two rows are visible after the deletion, so the last one, "Produto 3", is record 2 and
        // model row 1.
        QCOMPARE(h->current().row(), 1);
        // The failure does not take back the first row's 11, and the row deleted in the grid is
        // still in the table.
        QCOMPARE(stored(), (QStringList{"11", "2", "3"}));
    }

    void commandsAreRefusedWhileTheApplyRuns() {
        constexpr int kLines = 50;
        testdb::SaleLine l;
        l.numlanc = 1;
        db->insertCopies(l, kLines);
        h->search(kDay, kDay);
        QCOMPARE(h->grid()->model()->rowCount(), kLines);
        h->type(QStringLiteral("77"));
        // Down and Up post the 77 to the cache and bring the cursor back to the first row, where
        // the test expects it again after the apply.
        h->key(Qt::Key_Down);
        h->key(Qt::Key_Up);
        QCOMPARE(ds().mark(0), RowMark::Changed);
        // The apply lets the window process the input that waited behind
        // its writing before it shows its outcome.

        // Both die with the test, fired or not.
        QObject scope;
        // Stays 0 if none of the intruding commands makes the dataset load again.
        int resets = 0;
        connect(&ds(), &ReceitaDataset::reset, &scope, [&] { ++resets; });
        bool duringApply = false;
        QTimer intruder;
        intruder.setSingleShot(true);
        connect(&intruder, &QTimer::timeout, &scope, [&] {
            // Noted before the commands are sent: it proves that the timer fired inside the apply,
            // without which the refusals below would show nothing.
            duringApply = h->window->commandRunning();
            h->key(Qt::Key_F3);
            h->key(Qt::Key_F5);
            h->window->BitBtn1->click();
            h->window->close();
        });
        // Events left over from the moves are handled before the timer starts, so that it cannot
        // fire among them.
        WindowHarness::settle();
        intruder.start(0);
        // Sent straight to the focus widget right after the timer's start, so the timer's first
        // chance to fire is the message loop that the apply itself runs.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        QVERIFY2(duringApply, "the apply did not open the message loop");
        // Two boxes and no more: the F5 sent from the timer did not put a second question.
        QCOMPARE(h->boxes.texts(), (QStringList{kQuestion, kSuccess}));
        QCOMPARE(resets, 0);
        QVERIFY(h->window->isVisible());
        QVERIFY(!h->window->commandRunning());
        QVERIFY(!ds().controlsDisabled());
        QCOMPARE(ds().visibleCount(), kLines);
        QCOMPARE(h->current(), h->cell(0, 7));
        QCOMPARE(db->admin().number("SELECT COUNT(*) FROM venda_receita WHERE qtde = 77"), 1);
        QVERIFY(!ds().hasPendingEdits());
    }
};

QTEST_MAIN(ApplyWindowTest)
#include "apply_window_test.moc"
