/*
 * Gives server tests a scratch database and a connection of their own, with the client library's
 * functions looked up at run time into one shared table. Suite setup names and creates the
 * database and keeps its connection in a file-wide pointer, which stays null without a server. The
 * setup before a test then runs the schema script over that connection, so sale lines go into
 * fresh tables. Queries go through one retrying helper, and failures surface as exceptions except
 * where a caller asks for the error text. Objects that change global server settings act in their
 * destructors too, and swallow exceptions there.
 */
#include "support/DbFixture.h"

#include "data/Ansi.h"
#include "data/DbConnection.h"
#include "data/UDM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace testdb {
namespace {

// The C API as the tests use it, bound on its own.
struct Api {
    MYSQL* (*init)(MYSQL*);
    int (*options)(MYSQL*, enum mysql_option, const void*);
    MYSQL* (*real_connect)(MYSQL*, const char*, const char*, const char*, const char*, unsigned int,
                           const char*, unsigned long);
    void (*close)(MYSQL*);
    int (*real_query)(MYSQL*, const char*, unsigned long);
    MYSQL_RES* (*store_result)(MYSQL*);
    MYSQL_ROW (*fetch_row)(MYSQL_RES*);
    unsigned long* (*fetch_lengths)(MYSQL_RES*);
    unsigned int (*num_fields)(MYSQL_RES*);
    void (*free_result)(MYSQL_RES*);
    const char* (*error)(MYSQL*);
    // The trailing underscore is needed because `errno` is a macro of the C library and would be
    // expanded here.
    unsigned int (*errno_)(MYSQL*);
    unsigned long (*real_escape_string)(MYSQL*, char*, const char*, unsigned long);
    unsigned long (*thread_id)(MYSQL*);
};

// The slot's declared type decides the cast, so a signature in Api that differs from the library's
// compiles and resolves without complaint. A missing symbol throws here rather than crashing at
// its first call.
template <typename F> void bindSymbol(QLibrary& lib, F& slot, const char* name) {
    slot = reinterpret_cast<F>(lib.resolve(name));
    if (!slot)
        throw std::runtime_error(std::string("client library lacks ") + name);
}

const Api& api() {
    // Filled on the first call, once even when several threads arrive together. If loading or
    // binding throws, the table counts as uninitialised and the next call tries again.
    static const Api table = [] {
#ifdef Q_OS_WIN
        static QLibrary lib(QStringLiteral("libmysql.dll"));
#else
        static QLibrary lib(QStringLiteral("libmariadb.so.3"));
#endif
        if (!lib.load())
            throw std::runtime_error("cannot load the client library: " +
                                     lib.errorString().toStdString());
        Api a{};
        bindSymbol(lib, a.init, "mysql_init");
        bindSymbol(lib, a.options, "mysql_options");
        bindSymbol(lib, a.real_connect, "mysql_real_connect");
        bindSymbol(lib, a.close, "mysql_close");
        bindSymbol(lib, a.real_query, "mysql_real_query");
        bindSymbol(lib, a.store_result, "mysql_store_result");
        bindSymbol(lib, a.fetch_row, "mysql_fetch_row");
        bindSymbol(lib, a.fetch_lengths, "mysql_fetch_lengths");
        bindSymbol(lib, a.num_fields, "mysql_num_fields");
        bindSymbol(lib, a.free_result, "mysql_free_result");
        bindSymbol(lib, a.error, "mysql_error");
        bindSymbol(lib, a.errno_, "mysql_errno");
        bindSymbol(lib, a.real_escape_string, "mysql_real_escape_string");
        bindSymbol(lib, a.thread_id, "mysql_thread_id");
        return a;
    }();
    return table;
}

// Copies the text out of the handle's own buffer, so the result outlives a later call or
// mysql_close on that handle.
QByteArray errorText(MYSQL* handle) {
    return QByteArray(api().error(handle));
}

// Must run before another call on the handle, which would replace the error. The statement is cut
// to 300 bytes to keep long inserts from flooding the test output.
[[noreturn]] void fail(MYSQL* handle, const QByteArray& sql) {
    throw std::runtime_error("server error: " + errorText(handle).toStdString() +
                             "\n  statement: " + sql.left(300).toStdString());
}

// The schema of the sales system's tables, from scripts/sql/schema.sql.
QByteArray schemaText() {
    // Tried in order: the environment's directory first, then the source tree. A set variable
    // whose file can't be opened is no error by itself; the search falls through to the next path.
    QStringList candidates;
    const QByteArray env = qgetenv("ACERTO_SCRIPTS_DIR");
    if (!env.isEmpty())
        candidates << QString::fromLocal8Bit(env) + QStringLiteral("/sql/schema.sql");
    // This file lies in tests/support of the source tree.
    candidates << QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                      QStringLiteral("/../../scripts/sql/schema.sql");
    for (const QString& path : candidates) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    throw std::runtime_error("schema.sql not found (set ACERTO_SCRIPTS_DIR)");
}

// Statements of a script: comment lines dropped, split at ';' outside quotes.
QList<QByteArray> splitScript(const QByteArray& script) {
    // Comment lines go first, since an apostrophe in one would otherwise open a quote and hide the
    // semicolons after it. A comment that follows code on its line stays in the statement.
    QByteArray body;
    for (const QByteArray& line : script.split('\n'))
        if (!line.trimmed().startsWith("--"))
            body += line + '\n';
    QList<QByteArray> out;
    QByteArray current;
    char quote = 0;
    for (char c : body) {
        // Inside quotes only the same quote character ends the text. A doubled quote closes and
        // reopens at once, so 'a'';b' stays one piece.
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == ';') {
            // Blank pieces are skipped, since the server rejects an empty statement: "a;;b" gives
            // "a" and "b".
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    // The last statement needs no closing semicolon.
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

// Belongs to the suite now running. Null means no server was available or the setup failed before
// connecting.
std::unique_ptr<AdminDb> g_admin;
QByteArray g_database;

QByteArray suiteDatabaseName() {
    QByteArray name = "acerto_t_";
    const auto* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    // Leaves only characters that need no quoting in SQL, so a suite Foo/0 gets acerto_t_foo_0.
    // The cut at 64 keeps to the server's limit for names; suites that agree in their first 55
    // characters share a database.
    for (char c : QByteArray(suite ? suite->name() : "suite").toLower())
        name += ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ? c : '_';
    return name.left(64);
}

} // namespace

// Statements are sent one at a time, as the connection isn't opened for several in one query.
void loadSchema(AdminDb& db) {
    for (const QByteArray& statement : splitScript(schemaText()))
        db.exec(statement);
    // The script speaks UTF-8; the tests speak single bytes.
    db.exec("SET NAMES latin1");
}

// ---------------------------------------------------------------------------

AdminDb::AdminDb(const QByteArray& database) {
    const Api& a = api();
    // With a null argument the library allocates the handle, which mysql_close later frees. The
    // options must be set before connecting to take effect.
    m_handle = a.init(nullptr);
    a.options(m_handle, MYSQL_SET_CHARSET_NAME, "latin1");
    const my_bool reconnect = 1;
    a.options(m_handle, MYSQL_OPT_RECONNECT, &reconnect);
    // An empty name connects without a default database, which the suite setup needs while its
    // database doesn't exist yet.
    if (!a.real_connect(m_handle, host().constData(), user().constData(), password().constData(),
                        database.isEmpty() ? nullptr : database.constData(), port().toUInt(),
                        nullptr, 0)) {
        // The destructor doesn't run when a constructor throws, so the handle is closed here,
        // after its error text has been copied.
        const std::string text = errorText(m_handle).toStdString();
        a.close(m_handle);
        m_handle = nullptr;
        throw std::runtime_error("cannot connect to the test server: " + text);
    }
}

AdminDb::~AdminDb() {
    if (m_handle)
        api().close(m_handle);
}

// On false the error is still in the handle for the caller to read. On true a result may be
// waiting, and the caller must fetch it before the connection accepts another statement.
bool AdminDb::query(const QByteArray& sql) {
    const Api& a = api();
    if (a.real_query(m_handle, sql.constData(), sql.size()) == 0)
        return true;
    // After a server restart the first attempt finds the old connection
    // gone; the second one connects again.
    const unsigned code = a.errno_(m_handle);
    // Other errors, such as bad syntax or a duplicate key, return at once without a second run.
    if (code != 2006 && code != 2013)
        return false;
    return a.real_query(m_handle, sql.constData(), sql.size()) == 0;
}

// The statement really runs and its changes stay; a result set is fetched and dropped so that the
// connection is free for the next one.
QByteArray AdminDb::errorOf(const QByteArray& sql) {
    const Api& a = api();
    if (!query(sql))
        return errorText(m_handle);
    if (MYSQL_RES* res = a.store_result(m_handle))
        a.free_result(res);
    return {};
}

void AdminDb::exec(const QByteArray& sql) {
    const Api& a = api();
    if (!query(sql))
        fail(m_handle, sql);
    if (MYSQL_RES* res = a.store_result(m_handle))
        a.free_result(res);
}

QList<Row> AdminDb::rows(const QByteArray& sql) {
    const Api& a = api();
    if (!query(sql))
        fail(m_handle, sql);
    MYSQL_RES* res = a.store_result(m_handle);
    // A statement that yields no result set, such as an INSERT, ends up here too, so this method
    // is for queries only.
    if (!res)
        fail(m_handle, sql);
    QList<Row> out;
    const unsigned columns = a.num_fields(res);
    while (MYSQL_ROW row = a.fetch_row(res)) {
        // The lengths belong to the row just fetched and must be asked for again after the next
        // fetch. They keep zero bytes inside a value, while a null pointer marks SQL NULL,
        // distinct from an empty string.
        const unsigned long* lengths = a.fetch_lengths(res);
        Row r;
        for (unsigned i = 0; i < columns; ++i)
            r << (row[i] ? Cell(QByteArray(row[i], qsizetype(lengths[i]))) : std::nullopt);
        out << r;
    }
    a.free_result(res);
    return out;
}

Cell AdminDb::value(const QByteArray& sql) {
    const QList<Row> r = rows(sql);
    return r.isEmpty() || r.first().isEmpty() ? std::nullopt : r.first().first();
}

qint64 AdminDb::number(const QByteArray& sql) {
    const Cell v = value(sql);
    // NULL and an empty result both throw, but text that isn't a number comes back as 0.
    if (!v)
        throw std::runtime_error("no number from: " + sql.toStdString());
    return v->toLongLong();
}

QByteArray AdminDb::literal(const QByteArray& text) {
    // Escaping can double the bytes, and the library adds a terminating zero. For O'x the buffer
    // has 9 bytes, the escaped text O\'x has n = 4, the closing quote overwrites the zero at index
    // 5, and the result is cut to 6.
    QByteArray out(text.size() * 2 + 3, Qt::Uninitialized);
    out[0] = '\'';
    const unsigned long n =
        api().real_escape_string(m_handle, out.data() + 1, text.constData(), text.size());
    out[qsizetype(n) + 1] = '\'';
    out.truncate(qsizetype(n) + 2);
    return out;
}

QByteArray rawConnectError(const QByteArray& hostName, unsigned portNumber, const QByteArray& pass,
                           const QByteArray& databaseName) {
    // Uses a handle of its own, closed on success and failure alike, so no AdminDb is disturbed.
    const Api& a = api();
    MYSQL* h = a.init(nullptr);
    a.options(h, MYSQL_SET_CHARSET_NAME, "latin1");
    QByteArray text;
    if (!a.real_connect(h, hostName.constData(), user().constData(), pass.constData(),
                        databaseName.constData(), portNumber, nullptr, 8))
        text = errorText(h);
    a.close(h);
    return text;
}

unsigned long threadId(MYSQL* handle) {
    return handle ? api().thread_id(handle) : 0;
}

// ---------------------------------------------------------------------------

InsertedSale insertSale(AdminDb& db, const SaleLine& l) {
    // One number serves as the key of the sale, group, product and doctor, which gives the line
    // its own records. On empty tables MAX is NULL and the id is 1. Two connections inserting at
    // once could pick the same number.
    const qint64 id = db.number("SELECT COALESCE(MAX(movment_id), 0) + 1 FROM movment");
    const QByteArray n = QByteArray::number(id);
    const auto lit = [&](const Cell& c) { return c ? db.literal(*c) : QByteArray("NULL"); };
    const auto text = [&](const QString& s) { return db.literal(ansi::fromUtf16Exact(s)); };
    const auto num = [](const std::optional<int>& v) {
        return v ? QByteArray::number(*v) : QByteArray("NULL");
    };

    db.exec("INSERT INTO grupo (grupo_id, descricao, controlado, apagado) VALUES (" + n +
            ", 'Controlados', " + lit(l.controlado) + ", " + lit(l.grupoApagado) + ")");
    db.exec("INSERT INTO produto (produto_id, grupo_id, descricao, apagado) VALUES (" + n + ", " +
            n + ", " + text(l.descricao) + ", " + lit(l.produtoApagado) + ")");
    // With Missing no doctor row is written, yet the prescription records below still carry its id
    // and so point at nothing.
    if (l.doctor != SaleLine::Doctor::Missing)
        db.exec("INSERT INTO medico (medico_id, nome, crm, uf, apagado) VALUES (" + n +
                ", 'Dr. Paulo Lima', '12345', 'SP', " +
                (l.doctor == SaleLine::Doctor::Deleted ? "'S'" : "'N'") + ")");
    db.exec("INSERT INTO movment (movment_id, filial_id, dafilial_id, numlanc, produto_id, oper,"
            " quanti_uni, data_hora, apagado, cancelado) VALUES (" +
            n + ", " + QByteArray::number(l.filial) + ", " + num(l.daFilial) + ", " +
            QByteArray::number(l.numlanc) + ", " + n + ", " + QByteArray::number(l.oper) + ", " +
            QByteArray::number(l.quantiUni) + ", " + db.literal(l.dataHora) + ", " +
            lit(l.apagado) + ", " + lit(l.cancelado) + ")");
    InsertedSale out;
    out.movmentId = id;
    for (int branch : l.receitas) {
        db.exec("INSERT INTO venda_receita (movment_id, filial_id, medico_id, numero, qtde,"
                " apagado) VALUES (" +
                n + ", " + QByteArray::number(branch) + ", " + n + ", " +
                db.literal("R" + QByteArray::number(l.numlanc)) + ", " + num(l.qtde) + ", " +
                lit(l.receitaApagado) + ")");
        // LAST_INSERT_ID is kept per connection, so it must be read on this one before another
        // insert. The ids follow the order of `receitas`: {1, 2} gives two records with the same
        // number and two ids.
        out.receitaIds << db.number("SELECT LAST_INSERT_ID()");
    }
    for (int branch : l.sngpcs)
        db.exec(
            "INSERT INTO venda_sngpc (movment_id, filial_id, comprador_nome, apagado) VALUES (" +
            n + ", " + QByteArray::number(branch) + ", " + text(l.comprador) + ", " +
            lit(l.sngpcApagado) + ")");
    return out;
}

std::map<qint64, std::optional<int>> allQtdes(AdminDb& db) {
    std::map<qint64, std::optional<int>> out;
    // A NULL quantity stays nullopt and so differs from 0.
    for (const Row& r : db.rows("SELECT venda_receita_id, qtde FROM venda_receita"))
        out[r[0]->toLongLong()] = r[1] ? std::optional<int>(r[1]->toInt()) : std::nullopt;
    return out;
}

// ---------------------------------------------------------------------------

GeneralLog::GeneralLog(AdminDb& db) : m_db(db) {
    // The log is off while its target changes and the table is emptied, then switched on last. The
    // setting is server-wide, so other connections are logged as well and the readers below filter
    // by thread id.
    m_db.exec("SET GLOBAL general_log = 0");
    m_db.exec("SET GLOBAL log_output = 'TABLE'");
    m_db.exec("TRUNCATE TABLE mysql.general_log");
    m_db.exec("SET GLOBAL general_log = 1");
}

GeneralLog::~GeneralLog() {
    try {
        m_db.exec("SET GLOBAL general_log = 0");
    } catch (const std::exception&) {
        // The server may be gone; a restart turns the log off anyway.
    }
}

// A connection that reconnects gets a new id from the server, so its later statements are found
// only under that one.
QList<QByteArray> GeneralLog::statements(unsigned long thread) {
    QList<QByteArray> out;
    for (const Row& r :
         m_db.rows("SELECT argument FROM mysql.general_log WHERE thread_id = " +
                   QByteArray::number(quint64(thread)) + " AND command_type = 'Query'"))
        out << r[0].value_or(QByteArray());
    return out;
}

QList<QByteArray> GeneralLog::commands(unsigned long thread) {
    QList<QByteArray> out;
    for (const Row& r : m_db.rows("SELECT command_type FROM mysql.general_log WHERE thread_id = " +
                                  QByteArray::number(quint64(thread))))
        out << r[0].value_or(QByteArray());
    return out;
}

bool haveServerControl() {
    return !qgetenv("ACERTO_TEST_DB_CTL").isEmpty();
}

bool serverControl(const char* action) {
    // Single quotes keep spaces in the path from splitting it; a quote within becomes '\'', so
    // it's becomes 'it'\''s'. The action goes in unquoted and must be a plain word.
    QByteArray ctl = qgetenv("ACERTO_TEST_DB_CTL");
    if (ctl.isEmpty())
        return false;
    // std::system rather than QProcess: the killer runs on a plain thread.
    const QByteArray command = "'" + ctl.replace("'", "'\\''") + "' " + action + " >/dev/null";
    return std::system(command.constData()) == 0;
}

// ---------------------------------------------------------------------------

void DbTest::SetUpTestSuite() {
    if (!available())
        return;
    g_database = suiteDatabaseName();
    g_admin = std::make_unique<AdminDb>();
    // Clears what an interrupted run of the same suite left behind, so that CREATE can't fail on
    // an existing name.
    g_admin->exec("DROP DATABASE IF EXISTS " + g_database);
    g_admin->exec("CREATE DATABASE " + g_database +
                  " DEFAULT CHARACTER SET latin1 COLLATE latin1_swedish_ci");
    // Connected with the database, so that a reconnection after a restart keeps it.
    g_admin = std::make_unique<AdminDb>(g_database);
}

void DbTest::TearDownTestSuite() {
    if (!g_admin)
        return;
    try {
        g_admin->exec("DROP DATABASE IF EXISTS " + g_database);
    } catch (const std::exception&) {
        // Left for the next run, which drops it first.
    }
    // Closes the connection and leaves null, so a later suite whose setup fails is caught in SetUp
    // instead of using this one's connection.
    g_admin.reset();
}

void DbTest::SetUp() {
    // Must come before the assertion, because without a server the pointer is null by design and
    // the test should skip, not fail.
    if (!available())
        GTEST_SKIP() << "no test server (ACERTO_TEST_DB_PORT unset)";
    ASSERT_TRUE(g_admin) << "the suite's scratch database was not created";
    // Fresh tables (and no triggers) for every test, whatever the last one altered.
    loadSchema(*g_admin);
}

// Valid only once SetUp has passed its assertion; before that the pointer may be null.
AdminDb& DbTest::admin() {
    return *g_admin;
}

const QByteArray& DbTest::database() {
    return g_database;
}

void DbTest::configure(DbConnection& connection) {
    connection.setHost(host());
    connection.setPort(port());
    connection.setDatabase(g_database);
    connection.setLogin(user());
    connection.setPassword(password());
}

void DbTest::configure(TDM& dm) {
    configure(dm.Conexao);
}

LockWaitTimeout::LockWaitTimeout(AdminDb& db, qint64 seconds)
    : m_db(db), m_previous(db.number("SELECT @@GLOBAL.innodb_lock_wait_timeout")) {
    // The old value was read in the initialiser list, before this change. Sessions already open
    // keep their own timeout, so the connection under test must be opened after this object is
    // made.
    m_db.exec("SET GLOBAL innodb_lock_wait_timeout = " + QByteArray::number(seconds));
}

LockWaitTimeout::~LockWaitTimeout() {
    // An exception leaving a destructor would end the whole test program.
    try {
        m_db.exec("SET GLOBAL innodb_lock_wait_timeout = " + QByteArray::number(m_previous));
    } catch (const std::exception&) {
    }
}

} // namespace testdb
