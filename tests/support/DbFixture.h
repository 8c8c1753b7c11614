#pragma once
#include "support/TestDb.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <gtest/gtest.h>
#include <map>
#include <mysql.h>
#include <optional>

class DbConnection;
class TDM;

// Helpers of the tests that run against the server: a connection of the
// tests' own, a scratch database per test suite with the six tables of the
// sales system, sale lines inserted with every record they need, and the
// server's general log.
namespace testdb {

using Cell = std::optional<QByteArray>;
using Row = QList<Cell>;

// A connection for setting up and checking, bound to the client library
// apart from the program's own binding (tests change that one). It connects
// again by itself when the server was restarted. Failures throw
// std::runtime_error with the server's text.
class AdminDb {
  public:
    explicit AdminDb(const QByteArray& database = {});
    ~AdminDb();
    AdminDb(const AdminDb&) = delete;
    AdminDb& operator=(const AdminDb&) = delete;

    void exec(const QByteArray& sql);
    // The server's error text for a statement, empty when it runs.
    QByteArray errorOf(const QByteArray& sql);
    QList<Row> rows(const QByteArray& sql);
    // First column of the first row; nullopt for null or no row.
    Cell value(const QByteArray& sql);
    qint64 number(const QByteArray& sql);
    // A single-quoted literal of `text` (Windows-1252 bytes).
    QByteArray literal(const QByteArray& text);

  private:
    bool query(const QByteArray& sql);
    MYSQL* m_handle = nullptr;
};

// The server's global InnoDB lock wait set for a test's length; the value
// it had comes back at the end, whatever the test did.
class LockWaitTimeout {
  public:
    LockWaitTimeout(AdminDb& db, qint64 seconds);
    ~LockWaitTimeout();
    LockWaitTimeout(const LockWaitTimeout&) = delete;
    LockWaitTimeout& operator=(const LockWaitTimeout&) = delete;

  private:
    AdminDb& m_db;
    qint64 m_previous;
};

// Creates the six tables of the sales system (scripts/sql/schema.sql) in the
// current database of `db`.
void loadSchema(AdminDb& db);

// The client library's own error text for a login as root with these
// parameters; empty when the login succeeds.
QByteArray rawConnectError(const QByteArray& host, unsigned port, const QByteArray& password,
                           const QByteArray& database);
// The server's id for a connection handle of the program.
unsigned long threadId(MYSQL* handle);

// A sale line with its product, group, doctor, prescription records and
// controlled-sale records. Every line gets records of its own, so flags can
// be set per line. Texts are UTF-8 here and stored as Windows-1252.
struct SaleLine {
    enum class Doctor { Present, Missing, Deleted };

    qint64 numlanc = 0; // the tests' tag of the line
    int filial = 1;
    std::optional<int> daFilial = std::nullopt;
    int oper = 2;
    QByteArray dataHora = "2024-03-10 12:00:00";
    Cell apagado = "N";
    Cell cancelado = "N";
    int quantiUni = 1;
    QString descricao = QStringLiteral("Clonazepam 2 mg");
    Cell produtoApagado = "N";
    Cell grupoApagado = "N";
    Cell controlado = "S";
    QList<int> receitas = {1}; // branch of each prescription record
    Cell receitaApagado = "N";
    std::optional<int> qtde = 1;
    QList<int> sngpcs = {1}; // branch of each controlled-sale record
    Cell sngpcApagado = "N";
    QString comprador = QStringLiteral("Maria Souza");
    Doctor doctor = Doctor::Present;
};

struct InsertedSale {
    qint64 movmentId = 0;
    QList<qint64> receitaIds;
};

InsertedSale insertSale(AdminDb& db, const SaleLine& line);

// venda_receita_id -> qtde of every prescription record.
std::map<qint64, std::optional<int>> allQtdes(AdminDb& db);

// The server's general log, written to its table while alive.
class GeneralLog {
  public:
    explicit GeneralLog(AdminDb& db);
    ~GeneralLog();
    // Statements (not the protocol's other commands) of one connection, in order.
    QList<QByteArray> statements(unsigned long thread);
    // Every command type logged for one connection ("Connect", "Query", ...).
    QList<QByteArray> commands(unsigned long thread);

  private:
    AdminDb& m_db;
};

// Runs the server control script (ACERTO_TEST_DB_CTL) with stop, start or
// kill and waits for it; false when there is none or it fails. Safe to call
// from any thread.
bool serverControl(const char* action);
bool haveServerControl();

// Base of the server tests: a scratch database for the whole suite, emptied
// before every test; without a server every test is skipped.
class DbTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static AdminDb& admin();
    static const QByteArray& database();
    // Points a connection (or a data module's) at the scratch database.
    static void configure(DbConnection& connection);
    static void configure(TDM& dm);
};

} // namespace testdb
