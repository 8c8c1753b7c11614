// The quantity entry rules at the grid's commit points: Enter, a move to
// another row or column, the grid losing the focus, and what a refused text
// does at each; the keys the cell editor takes, and pasted text.
#include "data/EditCache.h"
#include "data/UDM.h"
#include "support/WindowHarness.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QtTest>

namespace {
// Both ends of the search range, so the search covers one day.
const QDate kDay(2024, 3, 10);
const QString kInvalid = QStringLiteral("Quantidade inválida.");
} // namespace

// init() ends with the search, so a test starts on the first of three rows, in the quantity
// column, with no editor open and no message shown.
class EntryRulesWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testdb::ScratchDatabase> db;
    std::unique_ptr<WindowHarness> h;

    ReceitaDataset& ds() { return DM->QReceita; }
    // Fetched anew at each use, since the grid may close its editor in between; the pointer can
    // then be null, as the test with the click on a date field allows for.
    QLineEdit* editor() { return h->grid()->editor(); }
    // The quantity the current row holds (the edit buffer while editing).
    QVariant quantity() {
        // A null quantity gives an invalid QVariant, which keeps it apart from a stored 0.
        if (ds().isNull(ReceitaField::qtd_prod_receita))
            return {};
        return int(ds().asInteger(ReceitaField::qtd_prod_receita));
    }
    // Three lines with quantities 1, 2 and 3; the grid on the first one.
    void searchThreeLines() {
        for (int i = 1; i <= 3; ++i) {
            testdb::SaleLine l;
            l.numlanc = i;
            l.descricao = QStringLiteral("Produto %1").arg(i);
            l.qtde = i;
            testdb::insertSale(db->admin(), l);
        }
        h->search(kDay, kDay);
        QVERIFY(h->boxes.shown.isEmpty());
        QTRY_VERIFY(h->grid()->hasFocus());
        QCOMPARE(h->current(), h->cell(0, 7));
    }
    // A refused text in the first row's cell: one message, the editor open.
    void typeRefused() {
        // The editor takes each of these characters, but together they form no number, so the
        // refusal comes at the commit and not while typing.
        h->type(QStringLiteral("12-"));
        QVERIFY(h->grid()->editorOpen());
        QVERIFY(h->boxes.shown.isEmpty());
    }
    // Takes the total number of messages so far, not the new ones: QStringList(2, kInvalid) is a
    // list with the text twice. The rest shows that nothing moved: text, row, column and the old
    // quantity 1.
    void verifyStillRefused(int messages) {
        QCOMPARE(h->boxes.texts(), QStringList(messages, kInvalid));
        QVERIFY(h->grid()->editorOpen());
        QCOMPARE(editor()->text(), QStringLiteral("12-"));
        QVERIFY(h->grid()->cellEdited());
        QCOMPARE(ds().state(), ReceitaDataset::State::Edit);
        QCOMPARE(h->current(), h->cell(0, 7));
        QCOMPARE(ds().recNo(), 1);
        QCOMPARE(quantity(), QVariant(1));
    }

  private slots:
    void initTestCase() {
        if (!testdb::available())
            QSKIP("no test server (ACERTO_TEST_DB_PORT unset)");
        db = std::make_unique<testdb::ScratchDatabase>("acerto_gui_entry");
    }
    void init() {
        db->reload();
        h = std::make_unique<WindowHarness>(db->name());
        QVERIFY(h->showActive());
        searchThreeLines();
    }
    void cleanup() { h.reset(); }
    void cleanupTestCase() { db.reset(); }

    void enterWithARefusedTextKeepsTheEditorOpen() {
        typeRefused();
        h->key(Qt::Key_Return);
        verifyStillRefused(1);
        const MessageRequest& box = h->boxes.shown.last();
        QCOMPARE(box.caption, QStringLiteral("Atenção"));
        QCOMPARE(box.owner, nullptr);
        QCOMPARE(box.buttons, MbButtons::Ok);
        QCOMPARE(box.icon, MbIcon::Information);
        QVERIFY(editor()->hasFocus());
        // The same text again: the same message again.
        h->key(Qt::Key_Return);
        verifyStillRefused(2);
    }

    void enterWithAnAcceptedTextClosesTheEditor() {
        h->type(QStringLiteral("12"));
        h->key(Qt::Key_Return);
        QVERIFY(h->boxes.shown.isEmpty());
        QVERIFY(!h->grid()->editorOpen());
        QCOMPARE(quantity(), QVariant(12));
        // The grid shows the value from the edit buffer although the row has not been posted yet.
        QCOMPARE(h->text(0, 7), QStringLiteral("12"));
        QVERIFY(h->grid()->hasFocus());
        // The row stays in editing until it is left.
        QCOMPARE(ds().state(), ReceitaDataset::State::Edit);
    }

    void aClickOnADateFieldWithARefusedTextLeavesTheFocusInTheGrid() {
        typeRefused();
        QTest::mouseClick(h->window->dtInicio->lineEdit(), Qt::LeftButton);
        // The grid may take the focus back through the event loop, so this waits, and it checks
        // the pointer before asking it for the focus.
        QTRY_VERIFY(editor() && editor()->hasFocus());
        // Once more round the event loop: the focus does not wander off.
        QTest::qWait(20);
        QVERIFY(editor()->hasFocus());
        QVERIFY(!WindowHarness::focusIn(h->window->dtInicio));
        verifyStillRefused(1);
    }

    void aClickOnADateFieldCommitsAnAcceptedText() {
        h->type(QStringLiteral("33"));
        QTest::mouseClick(h->window->dtInicio->lineEdit(), Qt::LeftButton);
        QTRY_VERIFY(WindowHarness::focusIn(h->window->dtInicio));
        QVERIFY(h->boxes.shown.isEmpty());
        QVERIFY(!h->grid()->editorOpen());
        // Losing the focus commits the text like Enter does: the value is in the row and the
        // editor is closed.
        QCOMPARE(quantity(), QVariant(33));
        QCOMPARE(h->text(0, 7), QStringLiteral("33"));
    }

    void aRefusedTextBlocksTheMove_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Down") << int(Qt::Key_Down);
        QTest::newRow("Page Down") << int(Qt::Key_PageDown);
        QTest::newRow("Tab") << int(Qt::Key_Tab);
        // Key 0 stands for the mouse case, which the test carries out as a click.
        QTest::newRow("click on another row") << 0;
    }
    void aRefusedTextBlocksTheMove() {
        QFETCH(int, key);
        typeRefused();
        if (key) {
            h->key(key);
        } else {
            // The cell lies in another row and another column, so the click would change both if
            // it got through.
            const QRect other = h->grid()->visualRect(h->cell(2, 1));
            QTest::mouseClick(h->grid()->viewport(), Qt::LeftButton, {}, other.center());
        }
        verifyStillRefused(1);
        QTRY_VERIFY(editor()->hasFocus());
    }

    void anAcceptedTextIsPostedToTheCacheOnARowMove_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Down") << int(Qt::Key_Down);
        // Tab also has to end in the second row, so it leaves the row from the quantity column and
        // posts the text.
        QTest::newRow("Tab") << int(Qt::Key_Tab);
        QTest::newRow("click on another row") << 0;
    }
    void anAcceptedTextIsPostedToTheCacheOnARowMove() {
        QFETCH(int, key);
        h->type(QStringLiteral("25"));
        if (key) {
            h->key(key);
        } else {
            // visualRect() is in viewport coordinates, which is why the click goes to the viewport
            // and not to the grid.
            const QRect other = h->grid()->visualRect(h->cell(1, 7));
            QTest::mouseClick(h->grid()->viewport(), Qt::LeftButton, {}, other.center());
        }
        QVERIFY(h->boxes.shown.isEmpty());
        QCOMPARE(h->current().row(), 1);
        QCOMPARE(ds().recNo(), 2);
        QVERIFY(!h->grid()->editorOpen());
        QCOMPARE(ds().state(), ReceitaDataset::State::Browse);
        // mark() counts from 0, unlike recNo() above: row 0 is the row just left, and the row
        // entered is unchanged.
        QCOMPARE(ds().mark(0), RowMark::Changed);
        QCOMPARE(ds().mark(1), RowMark::Unchanged);
        QCOMPARE(h->text(0, 7), QStringLiteral("25"));
        QVERIFY(ds().hasPendingEdits());
        // Only cached: the database still holds the old value.
        QCOMPARE(db->admin().number("SELECT qtde FROM venda_receita ORDER BY venda_receita_id"), 1);
    }

    void aLetterChangesNothing() {
        h->type(QStringLiteral("a"));
        QVERIFY(!h->grid()->editorOpen());
        QCOMPARE(ds().state(), ReceitaDataset::State::Browse);
        // The x and the semicolon are dropped, while digits and signs stay wherever they are
        // typed: 1x+-;2 leaves 1+-2. That is no number, but there is no message before a commit.
        h->type(QStringLiteral("1x+-;2"));
        QVERIFY(h->grid()->editorOpen());
        QCOMPARE(editor()->text(), QStringLiteral("1+-2"));
        QVERIFY(h->boxes.shown.isEmpty());
    }

    void enteredText_data() {
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("stored"); // invalid: refused, the old value stays
        QTest::addColumn<bool>("null");
        QTest::addColumn<int>("messages");
        // Three outcomes: a valid "stored" is the number taken, "null" set means that the quantity
        // is cleared, and neither means refused. A message alone does not mean a refusal: -3 is
        // stored and reported.
        QTest::newRow("+12") << false << "+12" << QVariant(12) << false << 0;
        QTest::newRow("007") << false << "007" << QVariant(7) << false << 0;
        QTest::newRow("-0") << false << "-0" << QVariant(0) << false << 0;
        QTest::newRow("-3") << false << "-3" << QVariant(-3) << false << 1;
        // In this table the texts without a decimal digit, such as the empty one, "-", "abc" and
        // "$AB", clear the quantity. Those with digits that form no number, such as "1-2" and
        // "0x", are refused.
        QTest::newRow("cleared") << false << "" << QVariant() << true << 1;
        QTest::newRow("lone sign") << false << "-" << QVariant() << true << 1;
        QTest::newRow("1-2") << false << "1-2" << QVariant() << false << 1;
        // One more than the largest 32-bit signed integer, 2147483647.
        QTest::newRow("2147483648") << false << "2147483648" << QVariant() << false << 1;
        QTest::newRow("abc pasted") << true << "abc" << QVariant() << true << 1;
        QTest::newRow("$AB pasted") << true << "$AB" << QVariant() << true << 1;
        QTest::newRow("leading blank pasted") << true << " 12" << QVariant(12) << false << 0;
        QTest::newRow("trailing blank pasted") << true << "12 " << QVariant() << false << 1;
        // Hexadecimal is read with either prefix: 0x10 is 16, and $1A is 1 * 16 + 10 = 26.
        QTest::newRow("0x10 pasted") << true << "0x10" << QVariant(16) << false << 0;
        QTest::newRow("$1A pasted") << true << "$1A" << QVariant(26) << false << 0;
        // The 32 bits are read as a signed number, which gives -16, so it is stored with the
        // message for a negative quantity.
        QTest::newRow("$FFFFFFF0 pasted") << true << "$FFFFFFF0" << QVariant(-16) << false << 1;
        QTest::newRow("0x pasted") << true << "0x" << QVariant() << false << 1;
    }
    void enteredText() {
        QFETCH(bool, paste);
        QFETCH(QString, text);
        QFETCH(QVariant, stored);
        QFETCH(bool, null);
        QFETCH(int, messages);
        // F2 opens the editor on the cell's text, which is then replaced.
        h->key(Qt::Key_F2);
        QVERIFY(h->grid()->editorOpen());
        QCOMPARE(editor()->text(), QStringLiteral("1"));
        // Selects the old 1, so that what follows replaces it instead of being added to it.
        h->key(Qt::Key_A, Qt::ControlModifier);
        if (paste) {
            // Typed letters are dropped by the editor, so texts with letters have to come in
            // through the clipboard.
            QGuiApplication::clipboard()->setText(text);
            h->key(Qt::Key_V, Qt::ControlModifier);
        } else if (text.isEmpty()) {
            // Typing an empty text would send no key and leave the 1 in place.
            h->key(Qt::Key_Backspace);
        } else {
            QTest::keyClicks(editor(), text);
        }
        QCOMPARE(editor()->text(), text);
        QVERIFY(h->grid()->cellEdited());

        h->key(Qt::Key_Return);
        QCOMPARE(h->boxes.texts(), QStringList(messages, kInvalid));
        // An invalid "stored" has two meanings, and the null flag tells them apart: cleared closes
        // the editor, refused keeps it open with the text.
        const bool refused = !null && !stored.isValid();
        if (refused) {
            QVERIFY(h->grid()->editorOpen());
            QCOMPARE(editor()->text(), text);
            QCOMPARE(quantity(), QVariant(1));
        } else {
            QVERIFY(!h->grid()->editorOpen());
            QCOMPARE(quantity(), stored);
            QCOMPARE(h->text(0, 7), null ? QString() : QString::number(stored.toInt()));
        }
    }
};

QTEST_MAIN(EntryRulesWindowTest)
#include "entry_rules_window_test.moc"
