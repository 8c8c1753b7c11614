// Every correction the apply reports as written reached its prescription
// record and is committed, whatever bytes the record's number holds, in a
// latin1 or a utf8mb4 column, whatever the server's default autocommit, and
// whatever another program did to the record since the search; a correction
// that cannot reach its record, or whose record another program corrected
// meanwhile, stops the apply with a box that names the number and says to
// search again. Each case corrects three lines in this order: one before, the
// line of the case, one after; it checks the records, the boxes and the grid.
#include "data/Ansi.h"
#include "data/EditCache.h"
#include "data/UDM.h"
#include "support/WindowHarness.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"
#include "ui/Guard.h"

#include <QtTest>
#include <optional>

namespace {
const QDate kDay(2024, 3, 10);
const QString kQuestion = QStringLiteral("Deseja atualizar as quantidades das receitas?");
const QString kSuccess = QStringLiteral("Quantidades atualizada com sucesso!!!");
constexpr int kQty = 7, kNumber = 4;
constexpr qint64 kBefore = 1, kLine = 2, kAfter = 3;

using Number = std::optional<QByteArray>;

// What another program does between the search and the apply.
enum class Meanwhile {
    Nothing,
    Renumbered,
    Deleted,
    SiblingAlsoDeleted,
    QuantityChanged, // to 3
    QuantityTyped,   // to the value the operator types
    SiblingQuantity, // the other record of the line, to 9
};
constexpr int kChangedTo = 3, kSiblingChangedTo = 9;

QByteArray sqlOf(testdb::AdminDb& db, const Number& n) {
    return n ? db.literal(*n) : QByteArray("NULL");
}

QString changedMessage(const QString& shown, Meanwhile meanwhile) {
    const QString which = shown.isEmpty() ? QStringLiteral("receita sem número")
                                          : QStringLiteral("receita nº \"%1\"").arg(shown);
    const QString what = meanwhile == Meanwhile::QuantityChanged
                             ? QStringLiteral("A quantidade da %1 foi alterada por outro programa "
                                              "depois da pesquisa (agora %2)")
                                   .arg(which)
                                   .arg(kChangedTo)
                             : QStringLiteral("A %1 foi alterada por outro programa depois da "
                                              "pesquisa")
                                   .arg(which);
    return what + QStringLiteral("; a quantidade dela e as das correções seguintes não foram "
                                 "gravadas. Pesquise novamente.");
}
} // namespace

Q_DECLARE_METATYPE(Number)
Q_DECLARE_METATYPE(Meanwhile)

class WriteBackTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testdb::ScratchDatabase> db;
    std::unique_ptr<WindowHarness> h;

    testdb::AdminDb& admin() { return db->admin(); }
    ReceitaDataset& ds() { return DM->QReceita; }

    // The grid row of a sale line (by numlanc) whose quantity is `qtde`.
    int rowOf(qint64 numlanc, int qtde) {
        for (int r = 0; r < ds().visibleCount(); ++r) {
            QString line, quantity;
            ds().appendDisplayText(r, ReceitaField::numlanc, line);
            ds().appendDisplayText(r, ReceitaField::qtd_prod_receita, quantity);
            if (line.toLongLong() == numlanc && quantity.toInt() == qtde)
                return r;
        }
        return -1;
    }
    void correct(int row, int value) {
        h->grid()->setCurrentIndex(h->cell(row, kQty));
        h->type(QString::number(value));
        h->key(Qt::Key_Return);
    }
    std::optional<int> stored(qint64 id) {
        const testdb::Cell v = admin().value(
            "SELECT qtde FROM venda_receita WHERE venda_receita_id = " + QByteArray::number(id));
        return v ? std::optional<int>(v->toInt()) : std::nullopt;
    }

  private slots:
    void initTestCase() {
        if (!testdb::available())
            QSKIP("no test server (ACERTO_TEST_DB_PORT unset)");
        db = std::make_unique<testdb::ScratchDatabase>("acerto_gui_write_back");
    }
    void init() {
        db->reload();
        admin().exec("ALTER TABLE venda_receita MODIFY numero VARCHAR(20)");
        h = std::make_unique<WindowHarness>(db->name());
        QVERIFY(h->showActive());
    }
    void cleanup() {
        h.reset();
        if (db)
            admin().errorOf("SET GLOBAL autocommit = 1");
    }
    void cleanupTestCase() { db.reset(); }

    void numbersAndChangesMeanwhile_data() {
        QTest::addColumn<Number>("number");
        // The number of a second record of the same sale line and branch,
        // shown in a row of its own; none when the line has one record.
        QTest::addColumn<Number>("sibling");
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::addColumn<int>("typed");
        QTest::addColumn<QString>("shown");      // the number as the grid shows it
        QTest::addColumn<bool>("written");       // the whole apply succeeds
        QTest::addColumn<QByteArray>("charset"); // of the number's column
        QTest::addColumn<bool>("autocommitOff"); // the server's default

        const Number none;
        // Numbers whose bytes a utf8mb4 column holds otherwise are tried in
        // both kinds of column.
        const struct {
            const char* name;
            Number number, sibling;
            QString shown;
            bool utf8mb4 = false;
        } numbers[] = {
            {"plain", "123456", "123457", QStringLiteral("123456")},
            {"null", none, QByteArray(""), QString(), true},
            {"20 characters", "12345678901234567890", "12345678901234567899",
             QStringLiteral("1234567890")},
            {"quote and backslash", "O'B\\", "O'B", QStringLiteral("O'B\\")},
            {"0x00 inside",
             QByteArray("12\0"
                        "34",
                        5),
             "12", QStringLiteral("12"), true},
            {"bytes 0x80-0x9F", "\x80\x8a\x9c\x9f", "\x80\x9a\x9c\x9f",
             QStringLiteral("\u20ac\u0160\u0153\u0178"), true},
            {"trailing blank", "R1 ", "R1", QStringLiteral("R1 "), true},
            // Equal to the sibling in a case- and accent-blind collation.
            {"accents", "N\xBA A\xE7\xE3o", "n\xBA acao", QStringLiteral("Nº Ação"), true},
        };
        const auto row = [](const QString& name, const Number& number, const Number& sibling,
                            Meanwhile meanwhile, int typed, const QString& shown, bool written,
                            const QByteArray& charset = "latin1", bool autocommitOff = false) {
            QTest::newRow(name.toUtf8().constData())
                << number << sibling << meanwhile << typed << shown << written << charset
                << autocommitOff;
        };
        for (const auto& n : numbers) {
            for (const QByteArray charset : {"latin1", "utf8mb4"}) {
                if (charset != "latin1" && !n.utf8mb4)
                    continue;
                const QString name =
                    QString::fromLatin1(n.name) +
                    (charset == "latin1" ? QString() : QStringLiteral(", utf8mb4"));
                row(name + QStringLiteral(", one record"), n.number, none, Meanwhile::Nothing, 50,
                    n.shown, true, charset);
                row(name + QStringLiteral(", two records"), n.number, n.sibling, Meanwhile::Nothing,
                    50, n.shown, true, charset);
                row(name + QStringLiteral(", two records, renumbered"), n.number, n.sibling,
                    Meanwhile::Renumbered, 50, n.shown, false, charset);
            }
        }
        const Number number("123456"), sibling("123457");
        const QString shown = QStringLiteral("123456");
        row(QStringLiteral("one record, renumbered"), number, none, Meanwhile::Renumbered, 50,
            shown, true);
        row(QStringLiteral("one record, null renumbered"), none, none, Meanwhile::Renumbered, 50,
            QString(), true);
        row(QStringLiteral("two records, the quantity it holds"), number, sibling,
            Meanwhile::Nothing, 1, shown, true);
        row(QStringLiteral("one record, deleted"), number, none, Meanwhile::Deleted, 50, shown,
            true);
        row(QStringLiteral("two records, both deleted"), number, sibling,
            Meanwhile::SiblingAlsoDeleted, 50, shown, true);
        row(QStringLiteral("two records, its own deleted"), number, sibling, Meanwhile::Deleted, 50,
            shown, false);
        // Another desk's correction is never overwritten.
        row(QStringLiteral("one record, quantity changed"), number, none,
            Meanwhile::QuantityChanged, 50, shown, false);
        row(QStringLiteral("two records, quantity changed"), number, sibling,
            Meanwhile::QuantityChanged, 50, shown, false);
        row(QStringLiteral("null number, quantity changed"), none, none, Meanwhile::QuantityChanged,
            50, QString(), false);
        row(QStringLiteral("one record, changed to the value typed"), number, none,
            Meanwhile::QuantityTyped, 50, shown, true);
        row(QStringLiteral("two records, the other one's quantity changed"), number, sibling,
            Meanwhile::SiblingQuantity, 50, shown, true);
        // Sessions that begin with autocommit off.
        row(QStringLiteral("autocommit off, one record"), number, none, Meanwhile::Nothing, 50,
            shown, true, "latin1", true);
        row(QStringLiteral("autocommit off, utf8mb4, two records, quantity changed"), number,
            sibling, Meanwhile::QuantityChanged, 50, shown, false, "utf8mb4", true);
    }

    void numbersAndChangesMeanwhile() {
        QFETCH(Number, number);
        QFETCH(Number, sibling);
        QFETCH(Meanwhile, meanwhile);
        QFETCH(int, typed);
        QFETCH(QString, shown);
        QFETCH(bool, written);
        QFETCH(QByteArray, charset);
        QFETCH(bool, autocommitOff);

        if (charset != "latin1")
            admin().exec("ALTER TABLE venda_receita MODIFY numero VARCHAR(20) CHARACTER SET " +
                         charset);
        if (autocommitOff) {
            // The next connection starts with the server's new default.
            admin().exec("SET GLOBAL autocommit = 0");
            DM->Conexao.transacao().close();
        }
        const testdb::InsertedSale before = testdb::insertSale(admin(), {.numlanc = kBefore});
        const testdb::InsertedSale line = testdb::insertSale(
            admin(), {.numlanc = kLine, .receitas = sibling ? QList<int>{1, 1} : QList<int>{1}});
        const testdb::InsertedSale after = testdb::insertSale(admin(), {.numlanc = kAfter});
        const qint64 own = line.receitaIds[0];
        admin().exec("UPDATE venda_receita SET qtde = 1, numero = " + sqlOf(admin(), number) +
                     " WHERE venda_receita_id = " + QByteArray::number(own));
        if (sibling)
            admin().exec("UPDATE venda_receita SET qtde = 2, numero = " + sqlOf(admin(), sibling) +
                         " WHERE venda_receita_id = " + QByteArray::number(line.receitaIds[1]));

        h->search(kDay, kDay);
        QCOMPARE(ds().visibleCount(), sibling ? 4 : 3);
        const int row = rowOf(kLine, 1);
        QVERIFY(row >= 0);
        QCOMPARE(h->text(row, kNumber), shown);

        const QByteArray ownId = QByteArray::number(own);
        switch (meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::Renumbered:
            admin().exec("UPDATE venda_receita SET numero = 'NOVO' WHERE venda_receita_id = " +
                         ownId);
            break;
        case Meanwhile::Deleted:
            admin().exec("DELETE FROM venda_receita WHERE venda_receita_id = " + ownId);
            break;
        case Meanwhile::SiblingAlsoDeleted:
            admin().exec("DELETE FROM venda_receita WHERE movment_id = " +
                         QByteArray::number(line.movmentId));
            break;
        case Meanwhile::QuantityChanged:
            admin().exec("UPDATE venda_receita SET qtde = " + QByteArray::number(kChangedTo) +
                         " WHERE venda_receita_id = " + ownId);
            break;
        case Meanwhile::QuantityTyped:
            admin().exec("UPDATE venda_receita SET qtde = " + QByteArray::number(typed) +
                         " WHERE venda_receita_id = " + ownId);
            break;
        case Meanwhile::SiblingQuantity:
            admin().exec(
                "UPDATE venda_receita SET qtde = " + QByteArray::number(kSiblingChangedTo) +
                " WHERE venda_receita_id = " + QByteArray::number(line.receitaIds[1]));
            break;
        }

        const int beforeRow = rowOf(kBefore, 1), afterRow = rowOf(kAfter, 1);
        correct(beforeRow, 11);
        correct(row, typed);
        correct(afterRow, 33);
        h->boxes.clear();
        h->key(Qt::Key_F5);

        // The boxes.
        QCOMPARE(h->boxes.shown.size(), 2);
        QCOMPARE(h->boxes.shown[0].text, kQuestion);
        const MessageRequest& outcome = h->boxes.shown[1];
        if (written) {
            QCOMPARE(outcome.text, kSuccess);
            QCOMPARE(outcome.caption, QStringLiteral("Atenção"));
        } else {
            QCOMPARE(outcome.text, changedMessage(shown, meanwhile));
            QCOMPARE(outcome.icon, MbIcon::Error);
            QCOMPARE(outcome.caption, applicationTitle());
        }

        // The records: the line before is always written, the line's own
        // record and the line after only when the apply went through; the
        // sibling record never.
        QCOMPARE(stored(before.receitaIds[0]), std::optional<int>(11));
        QCOMPARE(stored(after.receitaIds[0]), written ? std::optional<int>(33) : 1);
        const bool gone =
            meanwhile == Meanwhile::Deleted || meanwhile == Meanwhile::SiblingAlsoDeleted;
        const int unwritten = meanwhile == Meanwhile::QuantityChanged ? kChangedTo : 1;
        if (!gone)
            QCOMPARE(stored(own), written ? std::optional<int>(typed) : unwritten);
        if (sibling && meanwhile != Meanwhile::SiblingAlsoDeleted)
            QCOMPARE(stored(line.receitaIds[1]),
                     std::optional<int>(meanwhile == Meanwhile::SiblingQuantity ? kSiblingChangedTo
                                                                                : 2));
        QCOMPARE(admin().number("SELECT COUNT(*) FROM venda_receita WHERE numero = 'NOVO'"),
                 meanwhile == Meanwhile::Renumbered ? 1 : 0);

        // The grid: the typed values shown, the number as before; what was not
        // written is still pending, to be written by the next apply.
        QVERIFY(!ds().controlsDisabled());
        QCOMPARE(h->text(row, kNumber), shown);
        QCOMPARE(h->text(row, kQty), QString::number(typed));
        QCOMPARE(h->text(beforeRow, kQty), QStringLiteral("11"));
        QCOMPARE(h->text(afterRow, kQty), QStringLiteral("33"));
        QCOMPARE(ds().mark(beforeRow), RowMark::Unchanged);
        QCOMPARE(ds().mark(row), written ? RowMark::Unchanged : RowMark::Changed);
        QCOMPARE(ds().mark(afterRow), written ? RowMark::Unchanged : RowMark::Changed);
        if (sibling)
            QCOMPARE(h->text(rowOf(kLine, 2), kQty), QStringLiteral("2"));
        if (written)
            return;

        // The same place again, nothing written; a new search finds the
        // record as it now stands and the correction goes through.
        h->boxes.clear();
        h->key(Qt::Key_F5);
        QCOMPARE(h->boxes.texts(), (QStringList{kQuestion, changedMessage(shown, meanwhile)}));
        QCOMPARE(stored(after.receitaIds[0]), std::optional<int>(1));
        if (meanwhile != Meanwhile::Renumbered && meanwhile != Meanwhile::QuantityChanged)
            return;
        h->search(kDay, kDay);
        const int again = rowOf(kLine, unwritten);
        QVERIFY(again >= 0);
        QCOMPARE(h->text(again, kNumber),
                 meanwhile == Meanwhile::Renumbered ? QStringLiteral("NOVO") : shown);
        correct(again, typed);
        h->boxes.clear();
        h->key(Qt::Key_F5);
        QCOMPARE(h->boxes.texts(), (QStringList{kQuestion, kSuccess}));
        QCOMPARE(stored(own), std::optional<int>(typed));
        if (sibling)
            QCOMPARE(stored(line.receitaIds[1]), std::optional<int>(2));
    }
};

QTEST_MAIN(WriteBackTest)
#include "write_back_test.moc"
