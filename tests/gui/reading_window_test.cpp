// A search whose rows come slowly: the first screen before the end, a window
// that answers meanwhile (moving, typing a quantity), the writing refused
// while the rows come, Escape stopping the statement on the server with the
// rows read kept, F3 restarting, and closing the window stopping it too.
#include "data/DbConnection.h"
#include "data/EditCache.h"
#include "data/UDM.h"
#include "support/WindowHarness.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"

#include <QLabel>
#include <QLocale>
#include <QtTest>

namespace {
const QDate kDay(2024, 3, 10);
constexpr int kLines = 2000;

// The doctor's name costs the server `seconds` a row, so that the rows come
// over seconds, as from a loaded server far away.
void slowDoctors(testdb::AdminDb& db, const char* seconds) {
    db.exec(QByteArray("CREATE OR REPLACE ALGORITHM=MERGE VIEW medico AS SELECT medico_id,"
                       " IF(SLEEP(") +
            seconds + ") = 0, nome, nome) AS nome, apagado FROM medico_lento");
}
} // namespace

class ReadingWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testdb::ScratchDatabase> db;
    std::unique_ptr<WindowHarness> h;

    ReceitaDataset& ds() { return DM->QReceita; }
    QString status() { return h->window->LabelLeitura->text(); }
    // Whether the program's session runs a statement, as the server lists
    // it; waits a little for one that is ending.
    bool running(unsigned long id) {
        const QByteArray sql = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                               QByteArray::number(quint64(id)) + " AND COMMAND = 'Query'";
        for (int i = 0; i < 100 && db->admin().number(sql) > 0; ++i)
            QTest::qWait(20);
        return db->admin().number(sql) > 0;
    }
    void waitForFirstRows() {
        QTRY_VERIFY_WITH_TIMEOUT(ds().visibleCount() > 0, 20000);
        QVERIFY(ds().reading());
    }

  private slots:
    void initTestCase() {
        if (!testdb::available())
            QSKIP("no test server (ACERTO_TEST_DB_PORT unset)");
        db = std::make_unique<testdb::ScratchDatabase>("acerto_gui_reading");
    }
    void init() {
        db->reload();
        testdb::SaleLine first;
        first.numlanc = 1;
        db->insertCopies(first, kLines);
        db->admin().exec("RENAME TABLE medico TO medico_lento");
        slowDoctors(db->admin(), "0.003");
        h = std::make_unique<WindowHarness>(db->name());
        h->waitForReading = false;
        QVERIFY(DM->Conexao.connected());
        QVERIFY(h->showActive());
    }
    void cleanup() {
        h.reset();
        db->admin().exec("DROP VIEW IF EXISTS medico");
        db->admin().exec("DROP TABLE IF EXISTS medico_lento");
    }
    void cleanupTestCase() { db.reset(); }

    void rowsComeWhileTheWindowAnswersAndEscapeStopsThem() {
        const unsigned long session = sessionId(DM->Conexao.transacao());
        h->search(kDay, kDay);
        waitForFirstRows();
        QVERIFY(status().startsWith(QStringLiteral("Pesquisando")));
        // The first rows take the focus, on the quantity of the first row.
        QTRY_VERIFY(h->grid()->hasFocus());
        QCOMPARE(h->current(), h->cell(0, 7));
        QVERIFY(running(session));

        // Typing and moving while rows come.
        h->type(QStringLiteral("7"));
        h->key(Qt::Key_Down);
        QCOMPARE(ds().recNo(), 2);
        QCOMPARE(h->text(0, 7), QStringLiteral("7"));
        QCOMPARE(ds().mark(0), RowMark::Changed);

        // The writing waits for the end of the reading: refused with a word.
        h->key(Qt::Key_F5);
        QCOMPARE(h->boxes.shown.size(), 1);
        QVERIFY(h->boxes.shown.last().text.contains(QStringLiteral("Esc")));
        QVERIFY(ds().reading());

        h->key(Qt::Key_Escape);
        QTRY_VERIFY(!ds().reading());
        QVERIFY(h->window->isVisible());
        QCOMPARE(ds().readingEnd().kind, ReadingEnd::Kind::Stopped);
        QVERIFY(!running(session));
        const qsizetype read = ds().rowsRead();
        QVERIFY(read > 0 && read < kLines);
        QCOMPARE(ds().visibleCount(), int(read));
        QTRY_COMPARE(h->grid()->model()->rowCount(), int(read));
        QCOMPARE(status(), QStringLiteral("Pesquisa interrompida: %1 linhas lidas")
                               .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(read)));
        QCOMPARE(h->text(0, 7), QStringLiteral("7"));

        // The rows of an incomplete list are written all the same: each
        // statement names its own record.
        h->key(Qt::Key_F5);
        QCOMPARE(h->boxes.shown.last().text,
                 QStringLiteral("Quantidades atualizada com sucesso!!!"));
        QCOMPARE(db->admin().number("SELECT COUNT(*) FROM venda_receita WHERE qtde = 7"), 1);

        // With no search reading, Escape closes the window.
        h->key(Qt::Key_Escape);
        QTRY_VERIFY(!h->window->isVisible());
    }

    void f3WhileRowsComeStartsTheNewSearch() {
        h->search(kDay, kDay);
        waitForFirstRows();
        slowDoctors(db->admin(), "0");
        h->key(Qt::Key_F3);
        QVERIFY(h->boxes.shown.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!ds().reading(), 20000);
        QCOMPARE(ds().readingEnd().kind, ReadingEnd::Kind::Complete);
        QCOMPARE(ds().visibleCount(), kLines);
        QTRY_COMPARE(h->grid()->model()->rowCount(), kLines);
        QCOMPARE(status(), QStringLiteral("2.000 linhas"));
    }

    void closingTheWindowStopsTheStatementOnTheServer() {
        const unsigned long session = sessionId(DM->Conexao.transacao());
        h->search(kDay, kDay);
        waitForFirstRows();
        QVERIFY(running(session));
        h->window->close();
        QVERIFY(!h->window->isVisible());
        QVERIFY(!running(session));
    }
};

QTEST_MAIN(ReadingWindowTest)
#include "reading_window_test.moc"
