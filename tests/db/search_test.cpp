/*
 * Runs the controlled-sale search against a real test database and compares what the dataset shows
 * with rows the tests insert themselves. In the Search tests, insertSale() writes lines through
 * the admin session, MontaSqlPesquisa() installs the statement for a branch and its days, and
 * QReceita.open() runs it, after which readAll() collects the rows as text. The LongReading tests
 * build a list of 60000 lines and drive the background reading through start, take, stop and
 * finish, with a latch that holds the reading thread at a known point. The dataset and the direct
 * readings share the one connection in dm, so changes to the data, kills and checks on the server
 * go through the admin session instead.
 */
#include "data/Ansi.h"
#include "data/Errors.h"
#include "data/MysqlClient.h"
#include "data/SearchSql.h"
#include "data/UDM.h"
#include "support/DbFixture.h"

#include <QDate>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace testdb;

namespace {
// The day the searches ask for. Sales inserted without a dataHora of their own are expected on it,
// so moving this date means moving the default sale's date and the literal dates of the cases too.
const QDate kDay(2024, 3, 10);

// One row as the dataset shows it: the eleven fields as text, and whether the
// prescription quantity is null.
struct Shown {
    // Read through at(), so asking for a field that was not filled throws instead of quietly
    // adding an empty text; readAll() fills the whole range of fields first.
    std::map<ReceitaField, std::string> text;
    // Kept apart from the text because a null quantity shows as an empty string, which by itself
    // would not tell null from empty.
    bool qtdNull = false;
    std::string operator[](ReceitaField f) const { return text.at(f); }
};

// Fixture for searches that are opened and read in one go. It configures dm but does not connect:
// search() leaves that to the dataset's open, and a test that uses the transaction directly has to
// call connect() itself.
class Search : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        // A skip in the base SetUp() does not leave this method, so it has to be asked for before
        // dm is configured.
        if (!IsSkipped())
            configure(dm);
    }

    // Runs the search and reads every row, by numlanc.
    std::multimap<qint64, Shown> search(const QByteArray& code, QDate from, QDate to) {
        // The statement must be installed before open(), which runs whatever the dataset holds.
        // MontaSqlPesquisa() throws for a branch code it refuses, and then open() is not reached.
        dm.MontaSqlPesquisa(code, from, to);
        dm.QReceita.open();
        return readAll();
    }

    // Walks the open dataset from its first row and leaves the cursor at the end. The result is a
    // multimap because one sale line joined to several records gives several rows with the same
    // numlanc, and count(numlanc) is then the number of times the line was listed.
    std::multimap<qint64, Shown> readAll() {
        std::multimap<qint64, Shown> out;
        ReceitaDataset& ds = dm.QReceita;
        for (ds.first(); !ds.eof(); ds.next()) {
            Shown s;
            for (int f = 0; f < kReceitaFieldCount; ++f)
                s.text[ReceitaField(f)] = ds.asText(ReceitaField(f)).toStdString();
            s.qtdNull = ds.isNull(ReceitaField::qtd_prod_receita);
            out.emplace(ds.asInteger(ReceitaField::numlanc), s);
        }
        return out;
    }

    // The message of the error that opening raises; "<none>" when it opens.
    std::string openError() {
        // Catches AppError alone, so an exception of another type still fails the test instead of
        // being compared as a message.
        try {
            dm.QReceita.open();
        } catch (const AppError& e) {
            return e.message().toStdString();
        }
        return "<none>";
    }

    TDM dm;
};

// Marks expected texts with accents. They are compared byte by byte with toStdString(), which
// gives UTF-8, so the literals must be UTF-8 as well.
std::string utf8(const char* text) {
    return std::string(text);
}
} // namespace

// Which sale lines the search of one branch and one day lists, and how often.
TEST_F(Search, ListsTheBranchsControlledSalesWithTheirRecords) {
    using D = SaleLine::Doctor;
    // A case names just what differs from a default sale that the search does list, so a 0 comes
    // from the named difference. The records multiply: two prescriptions and two controlled-sale
    // records of the branch give 2 x 2 = 4 rows, while a prescription of another branch adds none,
    // so {1, 2} stays at 1.
    const struct {
        const char* what;
        SaleLine line;
        int rows;
    } cases[] = {
        {"cash sale", {.oper = 2}, 1},
        {"sale on credit", {.oper = 3}, 1},
        {"return", {.oper = 7}, 1},
        {"operation 1", {.oper = 1}, 0},
        {"operation 4", {.oper = 4}, 0},
        {"operation 5", {.oper = 5}, 0},
        {"operation 6", {.oper = 6}, 0},
        {"unknown operation 8", {.oper = 8}, 0},
        {"other branch's line through dafilial_id", {.filial = 2, .daFilial = 1}, 1},
        {"dafilial_id but records of the other branch",
         {.filial = 2, .daFilial = 1, .receitas = {2}, .sngpcs = {2}},
         0},
        {"other branch's line", {.filial = 2, .receitas = {1}, .sngpcs = {1}}, 0},
        {"prescription of another branch", {.receitas = {2}}, 0},
        {"controlled-sale record of another branch", {.sngpcs = {2}}, 0},
        {"no prescription record", {.receitas = {}}, 0},
        {"no controlled-sale record", {.sngpcs = {}}, 0},
        {"prescription deleted", {.receitaApagado = "S"}, 0},
        {"controlled-sale record deleted", {.sngpcApagado = "S"}, 0},
        {"doctor missing", {.doctor = D::Missing}, 0},
        {"doctor deleted", {.doctor = D::Deleted}, 0},
        {"product deleted", {.produtoApagado = "S"}, 0},
        {"product's deleted mark null", {.produtoApagado = std::nullopt}, 0},
        {"group deleted", {.grupoApagado = "S"}, 0},
        {"group not controlled", {.controlado = "N"}, 0},
        {"group's controlled mark null", {.controlado = std::nullopt}, 0},
        {"sale line deleted", {.apagado = "S"}, 0},
        {"sale line cancelled", {.cancelado = "S"}, 0},
        {"sale line's deleted mark null", {.apagado = std::nullopt}, 0},
        {"sale line's cancelled mark null", {.cancelado = std::nullopt}, 0},
        {"two controlled-sale records", {.sngpcs = {1, 1}}, 2},
        {"two prescription records of the branch", {.receitas = {1, 1}}, 2},
        {"two of each", {.receitas = {1, 1}, .sngpcs = {1, 1}}, 4},
        {"prescriptions of this and another branch", {.receitas = {1, 2}}, 1},
    };
    // Maps the numlanc given to a case back to its description, for the messages and for spotting
    // rows that belong to no case.
    std::map<qint64, const char*> whatOf;
    qint64 tag = 100;
    // The cases are numbered from 101 in table order and are in the database together, so one
    // search answers for them all. The checking loop below starts again from 100 and must walk the
    // table in the same order to meet the same numbers.
    for (const auto& c : cases) {
        SaleLine line = c.line;
        line.numlanc = ++tag;
        whatOf[tag] = c.what;
        insertSale(admin(), line);
    }

    const auto found = search("1", kDay, kDay);

    tag = 100;
    for (const auto& c : cases) {
        ++tag;
        EXPECT_EQ(int(found.count(tag)), c.rows) << c.what;
    }
    // The counts above look up known numbers only; this loop catches a row whose numlanc was given
    // to no case.
    for (const auto& [numlanc, row] : found)
        EXPECT_TRUE(whatOf.count(numlanc)) << "unexpected row " << numlanc;

    // The three labels, as Qt text.
    const std::map<const char*, std::string> labels = {
        {"cash sale", utf8("Vnd. Vista")},
        {"sale on credit", utf8("Vnd. Prazo")},
        {"return", utf8("Devolução")},
    };
    // The keys of labels are pointers, which a map orders and compares by address, so a lookup by
    // text could miss. The loops compare the characters instead. The count() test keeps find()
    // from returning end() for a case that was not listed, which the row counts have already
    // reported.
    for (const auto& [numlanc, what] : whatOf)
        for (const auto& [labelled, label] : labels)
            if (std::string(what) == labelled && found.count(numlanc)) {
                EXPECT_EQ(found.find(numlanc)->second[ReceitaField::operacao], label) << what;
            }
}

// Every row shows its fields as the grid needs them.
TEST_F(Search, ShowsEachFieldOfARow) {
    // The text has 72 characters; 70 are stored and the field shows the first 60, so the expected
    // description ends in "uso co". A text of 60 or fewer would not show the cut.
    const QString description70 =
        QStringLiteral("Clonazepam 2 mg caixa com 30 comprimidos revestidos - uso controlado ABC");
    ASSERT_GE(description70.size(), 70);
    // The line belongs to branch 2 and is found by the search of branch 1 through dafilial_id, so
    // filial_id must read 2 and not the branch searched for. The time of day is set as well,
    // although data_hora is expected to show the date alone.
    const InsertedSale sale = insertSale(admin(), {.numlanc = 7001,
                                                   .filial = 2,
                                                   .daFilial = 1,
                                                   .oper = 7,
                                                   .dataHora = "2024-03-10 08:15:00",
                                                   .quantiUni = 3,
                                                   .descricao = description70.left(70),
                                                   .qtde = 2,
                                                   .comprador = QStringLiteral("João Conceição")});
    insertSale(admin(), {.numlanc = 7002, .qtde = std::nullopt});

    const auto found = search("1", kDay, kDay);
    ASSERT_EQ(found.size(), 2u);
    const Shown& row = found.find(7001)->second;
    EXPECT_EQ(row[ReceitaField::data_hora], "10/03/2024");
    EXPECT_EQ(row[ReceitaField::descricao], description70.left(60).toStdString());
    EXPECT_EQ(row[ReceitaField::nome_cliente_receita], utf8("João Conceição"));
    EXPECT_EQ(row[ReceitaField::nome_medico], "Dr. Paulo Lima");
    EXPECT_EQ(row[ReceitaField::num_receita], "R7001");
    EXPECT_EQ(row[ReceitaField::numlanc], "7001");
    EXPECT_EQ(row[ReceitaField::operacao], utf8("Devolução"));
    EXPECT_EQ(row[ReceitaField::quanti_uni], "3");
    EXPECT_EQ(row[ReceitaField::qtd_prod_receita], "2");
    EXPECT_FALSE(row.qtdNull);
    EXPECT_EQ(row[ReceitaField::movment_id], std::to_string(sale.movmentId));
    EXPECT_EQ(row[ReceitaField::filial_id], "2") << "the sale line's own branch";

    // The null quantity must show as an empty text and still be reported as null, not as 0.
    const Shown& nullQtd = found.find(7002)->second;
    EXPECT_TRUE(nullQtd.qtdNull);
    EXPECT_EQ(nullQtd[ReceitaField::qtd_prod_receita], "");
}

// A search covers its days whole, from 00:00:00 of the first to 23:59:59 of
// the last.
TEST_F(Search, TakesTheFirstAndLastSecondOfItsDays) {
    // The times stand one second either side of midnight. 2024-03-09 23:59:59 is outside a search
    // of the 10th but inside one from the 9th to the 10th, and 2024-03-11 00:00:00 is outside
    // both.
    const struct {
        QByteArray at;
        bool oneDay, twoDays; // found for 10/03 alone, and for 09/03 to 10/03
    } cases[] = {
        {"2024-03-08 23:59:59", false, false}, {"2024-03-09 00:00:00", false, true},
        {"2024-03-09 23:59:59", false, true},  {"2024-03-10 00:00:00", true, true},
        {"2024-03-10 12:00:00", true, true},   {"2024-03-10 23:59:59", true, true},
        {"2024-03-11 00:00:00", false, false},
    };
    // The position in the table, counted from 1, serves as numlanc, and both loops count it the
    // same way.
    qint64 tag = 0;
    for (const auto& c : cases)
        insertSale(admin(), {.numlanc = ++tag, .dataHora = c.at});

    const auto oneDay = search("1", kDay, kDay);
    const auto twoDays = search("1", kDay.addDays(-1), kDay);
    tag = 0;
    for (const auto& c : cases) {
        ++tag;
        EXPECT_EQ(oneDay.count(tag), c.oneDay ? 1u : 0u) << c.at.constData();
        EXPECT_EQ(twoDays.count(tag), c.twoDays ? 1u : 0u) << c.at.constData();
    }
}

// A search with the same days runs again and drops what was not applied.
TEST_F(Search, ASearchAgainRunsTheStatementAgainAndDropsEdits) {
    const InsertedSale sale = insertSale(admin(), {.numlanc = 1, .qtde = 4});
    // The log starts before the first search so that it also holds the login's statement. The
    // session's id can be asked for only after that search has connected, and it then picks this
    // session's statements out of the log.
    GeneralLog log(admin());
    search("1", kDay, kDay);
    const unsigned long thread = threadId(dm.Conexao.transacao().handle());
    dm.QReceita.edit();
    dm.QReceita.setQuantity(9);
    dm.QReceita.post();
    ASSERT_TRUE(dm.QReceita.hasPendingEdits());
    // Three quantities tell the outcomes apart: 4 was read first, 9 is the edit not yet applied
    // and 5 is now on the server. Showing 5 after the second search means the statement ran again
    // and the edit is gone; 4 would be the old rows and 9 the kept edit.
    admin().exec("UPDATE venda_receita SET qtde = 5 WHERE movment_id = " +
                 QByteArray::number(sale.movmentId));

    const auto again = search("1", kDay, kDay);
    EXPECT_FALSE(dm.QReceita.hasPendingEdits());
    EXPECT_EQ(again.find(1)->second[ReceitaField::qtd_prod_receita], "5");
    // After the login's autocommit, the search twice.
    const QList<QByteArray> sent = log.statements(thread);
    // Exactly three statements also means that edit(), setQuantity() and post() sent nothing: the
    // edit stayed in the dataset until it was dropped.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0], "SET autocommit = 1");
    EXPECT_EQ(sent[1], sent[2]);
    EXPECT_TRUE(sent[1].startsWith("select ")) << sent[1].constData();
}

// Branch codes that are not whole numbers are refused before anything runs:
// the open dataset stays as it was and nothing reaches the server.
TEST_F(Search, RefusesBranchCodesThatAreNotWholeNumbers) {
    insertSale(admin(), {.numlanc = 1});
    search("1", kDay, kDay);
    ASSERT_EQ(dm.QReceita.recordCount(), 1);
    // A copy of the installed statement, text and values, to compare with after each refusal.
    const SqlText installed = dm.QReceita.sql();
    // Started after the good search, so that its statements are not in the log and an empty list
    // means the refused codes sent nothing.
    GeneralLog log(admin());
    const unsigned long thread = threadId(dm.Conexao.transacao().handle());

    // The codes cover empty text, blanks, quotes, comments, other number notations and a number of
    // twenty nines, which is beyond 64 bits. The last is given with its length, since as a plain C
    // string it would end at the 0x00 and read as the valid code "1".
    const QByteArray codes[] = {
        "",
        " 1",
        "1 ",
        "1'",
        "1' OR '1'='1",
        "1\\",
        "1\\' OR 1=1 -- ",
        "1; DELETE FROM venda_receita",
        "1 -- x",
        "1/* x */",
        "1 or 1=1",
        "\"1\"",
        "0x1",
        "1e0",
        "99999999999999999999",
        QByteArray("1\0", 2),
    };
    for (const QByteArray& code : codes) {
        // The trace is in hex because the codes hold blanks, quotes and a 0x00 byte that would not
        // be readable in a message.
        SCOPED_TRACE(code.toHex().toStdString());
        try {
            // The refusal has to come from here, before any open(), which is why the earlier rows
            // can still be checked as open and counted below.
            dm.MontaSqlPesquisa(code, kDay, kDay);
            ADD_FAILURE() << "accepted";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), branchCodeMessage());
            EXPECT_TRUE(e.message().contains(QStringLiteral("CodLogica")));
        }
        EXPECT_TRUE(dm.QReceita.active());
        EXPECT_EQ(dm.QReceita.recordCount(), 1);
        EXPECT_EQ(dm.QReceita.sql().text, installed.text);
        EXPECT_EQ(dm.QReceita.sql().values, installed.values);
    }
    EXPECT_TRUE(log.statements(thread).isEmpty());
    EXPECT_EQ(admin().number("SELECT COUNT(*) FROM venda_receita"), 1);

    // Signs and leading zeros are whole numbers all the same.
    for (const QByteArray code : {"+1", "01"})
        EXPECT_EQ(search(code, kDay, kDay).size(), 1u) << code.constData();
}

// Bound values reach the server quoted and escaped: whatever they hold, they
// come back as the same bytes, and '?' inside the statement's own literals is
// text.
TEST_F(Search, BoundValuesCannotAlterTheStatement) {
    // The transaction is used here without the dataset, so nothing else would have connected it.
    dm.Conexao.connect();
    DbTransaction& tx = dm.Conexao.transacao();
    // Each value tries a different way to go wrong: quotes, a backslash at the end, a 0x00 byte
    // inside (3 + 1 + 4 = 8 bytes), bytes above 0x7F and an empty text. Two of them hold a '?',
    // which would take the next value if bound text were searched for places again.
    const QList<QByteArray> values = {
        "O'Brien",
        "a\\'; DELETE FROM venda_receita; -- ?",
        "\\",
        QByteArray("nul\0byte", 8),
        "\"?\" \xE7\xE3",
        "",
    };
    SqlText sql;
    // Four literals with a '?' come first, including one after a doubled quote and one after a
    // backslash-escaped quote, where losing track of the literal's end would make the '?' a place.
    // The six real places follow as v0 to v5.
    sql.text = "select '?' as a, \"?\" as b, 'it''s ?' as c, 'x\\'?' as d";
    for (int i = 0; i < values.size(); ++i)
        sql.text += ", ? as v" + QByteArray::number(i);
    sql.values = values;

    MYSQL_RES* res = tx.storeQuery(sql.bind(tx));
    const MysqlClient& api = mysqlClient();
    MYSQL_ROW row = api.fetch_row(res);
    ASSERT_NE(row, nullptr);
    const unsigned long* lengths = api.fetch_lengths(res);
    QList<QByteArray> got;
    // Built with the length the client reports, because a value may hold a 0x00 byte and would be
    // cut there as a C string.
    for (unsigned i = 0; i < api.num_fields(res); ++i)
        got << QByteArray(row[i], qsizetype(lengths[i]));
    api.free_result(res);

    // Columns 0 to 3 are the statement's own literals, and the bound values follow from column 4
    // in the order they were given.
    EXPECT_EQ(got.mid(0, 4), (QList<QByteArray>{"?", "?", "it's ?", "x'?"}));
    EXPECT_EQ(got.mid(4), values);

    // Two places and one value: bind() must throw rather than leave a '?' in the statement.
    SqlText tooFew{"select ?, ?", {"1"}};
    try {
        tooFew.bind(tx);
        ADD_FAILURE() << "bound";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Statement has more places than values"));
    }
}

// Columns that do not fit their fields, and statements the server refuses:
// the message names the field (or is the server's own), and the dataset
// stays closed; the next good statement opens.
TEST_F(Search, OpeningFailsWithTheFieldOrServerMessage) {
    // One column for each type or width the cases need, and a single row, so that a good statement
    // opens with exactly one record.
    admin().exec("CREATE TABLE campos (dh DATETIME, d60 VARCHAR(60), d50 VARCHAR(50),"
                 " n40 VARCHAR(40), r10 VARCHAR(10), i INT, b BIGINT, t10 VARCHAR(10),"
                 " dec2 DECIMAL(10,2), dbl DOUBLE, bin VARBINARY(60), tm TIME, dt DATE)");
    admin().exec("INSERT INTO campos VALUES ('2024-03-10 10:00:00', 'd', 'd', 'n', 'r', 1, 2,"
                 " 't', 1.5, 2.5, 'b', '10:00:00', '2024-03-10')");
    // Builds a select that gives the dataset its eleven fields, with the columns named in replaced
    // put in place of the fitting ones. For example {{"descricao", "i"}} gives "i as descricao"
    // and leaves the other ten as they are, so a case fails for its one difference. dropFilial
    // leaves the last field out altogether.
    const auto select = [](std::map<QByteArray, QByteArray> replaced, bool dropFilial = false) {
        const std::pair<const char*, const char*> columns[] = {
            {"data_hora", "dh"},    {"descricao", "d60"},   {"nome_cliente_receita", "n40"},
            {"nome_medico", "n40"}, {"num_receita", "r10"}, {"numlanc", "b"},
            {"operacao", "t10"},    {"quanti_uni", "i"},    {"qtd_prod_receita", "i"},
            {"movment_id", "b"},    {"filial_id", "i"},
        };
        QByteArray text = "select ";
        for (const auto& [field, column] : columns) {
            if (dropFilial && QByteArray(field) == "filial_id")
                continue;
            const auto it = replaced.find(field);
            text +=
                (it == replaced.end() ? QByteArray(column) : it->second) + " as " + field + ", ";
        }
        // Takes off the ", " that follows the last column, whichever column that was.
        text.chop(2);
        return SqlText{text + " from campos", {}};
    };
    const QByteArray longMessage(300, 'x');
    const struct {
        const char* what;
        SqlText sql;
        std::string message; // empty: the server's own text for the statement
    } cases[] = {
        {"a field's column missing", select({}, true), "QReceita: Field 'filial_id' not found"},
        {"text field from a number", select({{"descricao", "i"}}),
         "QReceita: Type mismatch for field 'descricao', expecting: String actual: Integer"},
        {"text field from bytes", select({{"descricao", "bin"}}),
         "QReceita: Type mismatch for field 'descricao', expecting: String actual: Bytes"},
        {"64-bit field from text", select({{"numlanc", "t10"}}),
         "QReceita: Type mismatch for field 'numlanc', expecting: LargeInt actual: String"},
        {"32-bit field from a float", select({{"quanti_uni", "dbl"}}),
         "QReceita: Type mismatch for field 'quanti_uni', expecting: Integer actual: Float"},
        {"32-bit field from a decimal", select({{"qtd_prod_receita", "dec2"}}),
         "QReceita: Type mismatch for field 'qtd_prod_receita', expecting: Integer actual: BCD"},
        {"date and time from text", select({{"data_hora", "t10"}}),
         "QReceita: Type mismatch for field 'data_hora', expecting: DateTime actual: String"},
        {"date and time from a time", select({{"data_hora", "tm"}}),
         "QReceita: Type mismatch for field 'data_hora', expecting: DateTime actual: Time"},
        {"text column narrower than its field", select({{"descricao", "d50"}}),
         "QReceita: Size mismatch for field 'descricao', expecting: 60 actual: 50"},
        {"missing table", SqlText{"select * from nao_existe", {}}, ""},
        {"not a statement", SqlText{"selecione tudo", {}}, ""},
        {"server text with blanks around it",
         SqlText{"SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = ' \\t falha proposital \\n '", {}},
         "falha proposital"},
        {"server text of 300 characters",
         SqlText{"SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '" + longMessage + "'", {}},
         longMessage.left(255).toStdString()},
    };
    // Opened after each failing case, so that a failed open which left the dataset or the
    // connection unusable shows up in the case that caused it.
    SqlText good = select({{"data_hora", "dt"}});
    good.text.replace(" as descricao", " as DESCRICAO");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For a case without a message, the same wrong statement is run in the admin session and
        // its error, trimmed and cut to 255 characters, is what the dataset must report. This
        // keeps the server's wording, which differs between servers, out of the test.
        const std::string expected =
            c.message.empty() ? ansi::trimmed(admin().errorOf(c.sql.text)).left(255).toStdString()
                              : c.message;
        // An empty text here would leave nothing to compare the dataset's message with.
        ASSERT_FALSE(expected.empty());
        dm.QReceita.setSql(c.sql);
        EXPECT_EQ(openError(), expected);
        EXPECT_FALSE(dm.QReceita.active());
        EXPECT_TRUE(dm.QReceita.isEmpty());
        EXPECT_EQ(dm.QReceita.recNo(), 0);

        // A date column binds to the date and time field, names bind in any case.
        dm.QReceita.setSql(good);
        EXPECT_EQ(openError(), "<none>");
        EXPECT_EQ(dm.QReceita.recordCount(), 1);
    }
}

// An integer field bound to a wider column: a value the field cannot hold is
// refused when the dataset opens, never shown or written as another number;
// the dataset stays closed. Values within the field open as they are.
TEST_F(Search, RefusesValuesBeyondAnIntegerFieldsRange) {
    // The pairs sit on the limits: 2147483647 and -2147483648 open, one step further is refused,
    // and the same holds for the 64-bit limits. Values such as 4294967295 and 18446744073709551615
    // are there because they turn into -1 when cut to a signed field of 32 or 64 bits, a wrong
    // number that looks like a good one.
    const struct {
        const char* column; // table.column
        const char* type;
        const char* value;
        ReceitaField field;
        std::string error; // empty: opens and shows the value
    } cases[] = {
        {"venda_receita.qtde", "BIGINT", "2147483647", ReceitaField::qtd_prod_receita, ""},
        {"venda_receita.qtde", "BIGINT", "-2147483648", ReceitaField::qtd_prod_receita, ""},
        {"venda_receita.qtde", "BIGINT", "2147483648", ReceitaField::qtd_prod_receita,
         "QReceita: Value 2147483648 of field 'qtd_prod_receita' is out of range"},
        {"venda_receita.qtde", "BIGINT", "-2147483649", ReceitaField::qtd_prod_receita,
         "QReceita: Value -2147483649 of field 'qtd_prod_receita' is out of range"},
        {"venda_receita.qtde", "DECIMAL(12,0)", "3000000000", ReceitaField::qtd_prod_receita,
         "QReceita: Value 3000000000 of field 'qtd_prod_receita' is out of range"},
        {"venda_receita.qtde", "DECIMAL(12,0)", "-2147483649", ReceitaField::qtd_prod_receita,
         "QReceita: Value -2147483649 of field 'qtd_prod_receita' is out of range"},
        {"venda_receita.qtde", "DECIMAL(12,0)", "2147483647", ReceitaField::qtd_prod_receita, ""},
        {"venda_receita.qtde", "DECIMAL(10,0) UNSIGNED", "2147483648",
         ReceitaField::qtd_prod_receita,
         "QReceita: Value 2147483648 of field 'qtd_prod_receita' is out of range"},
        {"venda_receita.qtde", "INT UNSIGNED", "2147483647", ReceitaField::qtd_prod_receita, ""},
        {"venda_receita.qtde", "INT UNSIGNED", "4294967295", ReceitaField::qtd_prod_receita,
         "QReceita: Value 4294967295 of field 'qtd_prod_receita' is out of range"},
        {"movment.quanti_uni", "BIGINT", "3000000000", ReceitaField::quanti_uni,
         "QReceita: Value 3000000000 of field 'quanti_uni' is out of range"},
        {"movment.quanti_uni", "BIGINT", "-2147483648", ReceitaField::quanti_uni, ""},
        {"movment.filial_id", "BIGINT", "2147483648", ReceitaField::filial_id,
         "QReceita: Value 2147483648 of field 'filial_id' is out of range"},
        {"movment.numlanc", "BIGINT UNSIGNED", "9223372036854775807", ReceitaField::numlanc, ""},
        {"movment.numlanc", "BIGINT UNSIGNED", "9223372036854775808", ReceitaField::numlanc,
         "QReceita: Value 9223372036854775808 of field 'numlanc' is out of range"},
        {"movment.numlanc", "DECIMAL(25,0)", "-9223372036854775808", ReceitaField::numlanc, ""},
        {"movment.numlanc", "DECIMAL(25,0)", "-9223372036854775809", ReceitaField::numlanc,
         "QReceita: Value -9223372036854775809 of field 'numlanc' is out of range"},
        {"movment.movment_id", "BIGINT UNSIGNED", "18446744073709551615", ReceitaField::movment_id,
         "QReceita: Value 18446744073709551615 of field 'movment_id' is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.type + " " + c.value);
        // The cases change column types, so the schema is loaded afresh for each and no case sees
        // the columns of the one before.
        loadSchema(admin());
        const QByteArray column(c.column);
        // "venda_receita.qtde" is split at the dot into the table venda_receita and the column
        // qtde.
        const QByteArray table = column.left(column.indexOf('.'));
        const QByteArray name = column.mid(column.indexOf('.') + 1);
        // The sale line's own branch is taken through dafilial_id.
        const InsertedSale sale = insertSale(admin(), {.numlanc = 1, .filial = 2, .daFilial = 1});
        // A second sale that keeps its ordinary values. The refusal must come although this row
        // fits, and when the value is accepted two rows must be shown.
        insertSale(admin(), {.numlanc = 2});
        // The records are joined by movment_id, so all three tables need the wider type before the
        // value is written; movment itself is altered by the common statement below.
        if (name == "movment_id") {
            // Its records follow it.
            admin().exec("ALTER TABLE venda_receita MODIFY movment_id " + QByteArray(c.type));
            admin().exec("ALTER TABLE venda_sngpc MODIFY movment_id " + QByteArray(c.type));
        }
        admin().exec("ALTER TABLE " + table + " MODIFY " + name + " " + c.type);
        const QByteArray id = QByteArray::number(sale.movmentId);
        if (name == "movment_id") {
            // The three tables are found by the old id and get the same new one, which keeps the
            // records joined to their sale line. If one were left behind, the search would not
            // list the line and the value would never be read.
            for (const char* t : {"movment", "venda_receita", "venda_sngpc"})
                admin().exec("UPDATE " + QByteArray(t) + " SET movment_id = " + c.value +
                             " WHERE movment_id = " + id);
        } else {
            admin().exec("UPDATE " + table + " SET " + name + " = " + c.value +
                         " WHERE movment_id = " + id);
        }

        dm.MontaSqlPesquisa("1", kDay, kDay);
        if (!c.error.empty()) {
            EXPECT_EQ(openError(), c.error);
            EXPECT_FALSE(dm.QReceita.active());
            continue;
        }
        ASSERT_EQ(openError(), "<none>");
        // The value is looked for among all rows shown, so the test does not depend on which of
        // the two sales comes first.
        std::vector<std::string> shown;
        for (dm.QReceita.first(); !dm.QReceita.eof(); dm.QReceita.next())
            shown.push_back(dm.QReceita.asText(c.field).toStdString());
        EXPECT_NE(std::find(shown.begin(), shown.end(), std::string(c.value)), shown.end());
        EXPECT_EQ(shown.size(), 2u);
    }
}

// The reading of a long list as the server sends it: every row in the
// server's order, or the rows read before a stop or a failure, with the
// statement ended on the server and the connection ready for the next.
namespace {
// Long enough that the server still has rows to send when the first batch is handed over; the stop
// and lost-connection tests rely on this when they expect fewer rows than the whole list.
constexpr int kLongList = 60000;

// Holds the reading thread in its first hand-over until released, so that
// a stop or a fault lands while the server still has rows to send.
class FirstBatchLatch {
  public:
    // Passed as the reading's callback, so it runs on the reading thread and blocks it there. Only
    // the first call waits; later ones return at once and the reading runs on freely.
    void hold() {
        std::unique_lock lock(m_mutex);
        if (m_held)
            return;
        m_held = true;
        m_changed.notify_all();
        // Waiting gives the mutex up, which lets waitHeld() and release() take it. The condition
        // is tested before the first wait, so a release() that came earlier is not missed, and
        // again after each wake-up.
        m_changed.wait(lock, [this] { return m_released; });
    }
    // Called on the test's thread. It returns at once if the reading thread is already in hold(),
    // so it does not matter which of the two arrives first.
    void waitHeld() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_held; });
    }
    // Must be called before finish(), which waits for the reading to end and would otherwise wait
    // for a thread that is still held.
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Both flags are guarded by m_mutex and go from false to true once, never back, so each
    // reading needs a latch of its own.
    bool m_held = false, m_released = false;
};

// Fixture with one sale line multiplied into a list of kLongList lines. Unlike Search, it connects
// in SetUp(), because its tests ask for the session's id and start readings on the transaction
// directly.
class LongReading : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        configure(dm);
        // Copies of one sale line, each with its own records.
        const InsertedSale first = insertSale(admin(), {.numlanc = 1});
        const QByteArray m = QByteArray::number(first.movmentId);
        // The server's sequence table with the numbers 1 to 59999 in its column seq. Joined to the
        // one first line it gives 59999 copies, which with the original make 60000.
        const QByteArray seq = "seq_1_to_" + QByteArray::number(kLongList - 1);
        admin().exec("INSERT INTO movment (movment_id, filial_id, dafilial_id, numlanc,"
                     " produto_id, oper, quanti_uni, data_hora, apagado, cancelado)"
                     " SELECT movment_id + seq, filial_id, dafilial_id, numlanc + seq, produto_id,"
                     " oper, quanti_uni, data_hora, apagado, cancelado FROM movment JOIN " +
                     seq + " WHERE movment_id = " + m);
        // The records use the same movment_id + seq as the copied sale lines, so copy and records
        // meet by id. The WHERE picks the first line's records alone, which is what makes each
        // copy carry one of each and the search list it once.
        admin().exec("INSERT INTO venda_receita (movment_id, filial_id, medico_id, numero, qtde,"
                     " apagado) SELECT movment_id + seq, filial_id, medico_id, CONCAT('R', seq),"
                     " qtde, apagado FROM venda_receita JOIN " +
                     seq + " WHERE movment_id = " + m);
        admin().exec("INSERT INTO venda_sngpc (movment_id, filial_id, comprador_nome, apagado)"
                     " SELECT movment_id + seq, filial_id, comprador_nome, apagado"
                     " FROM venda_sngpc JOIN " +
                     seq + " WHERE movment_id = " + m);
        dm.Conexao.connect();
    }

    DbTransaction& tx() { return dm.Conexao.transacao(); }
    QByteArray statement() { return searchStatement("1", kDay, kDay).bind(tx()); }

    // Whether session `id` runs a statement, as the server lists it; waits a
    // little for a statement that is ending.
    bool running(unsigned long id, bool waitForEnd = false) {
        // Asked through the admin session, since the session in question may be busy sending rows.
        const QByteArray sql = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                               QByteArray::number(quint64(id)) + " AND COMMAND = 'Query'";
        // Without waitForEnd the loop does not run and the answer is that of the moment. With it,
        // up to 100 tries 20 ms apart give a killed statement about two seconds to leave the list
        // before the last count decides.
        for (int i = 0; waitForEnd && i < 100 && admin().number(sql) > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return admin().number(sql) > 0;
    }

    std::vector<qint64> lines(const ResultRows& rows) {
        std::vector<qint64> out;
        for (qsizetype i = 0; i < rows.total(); ++i)
            out.push_back(std::atoll(rows.row(i).cString(rows.column(ReceitaField::numlanc))));
        return out;
    }

    TDM dm;
};
} // namespace

// Read to its end on its own thread, the list is the server's, in the
// server's order; the check for empty or negative quantities sees the rows
// of every batch.
TEST_F(LongReading, CompleteReadingIsTheServersListInItsOrder) {
    const qint64 last = admin().number("SELECT MAX(numlanc) FROM movment");
    // The null quantity is put on the line with the highest numlanc, so that the check further
    // down has exactly one row to find among the 60000.
    admin().exec("UPDATE venda_receita JOIN movment USING (movment_id) SET qtde = NULL"
                 " WHERE numlanc = " +
                 QByteArray::number(last));
    const QByteArray sql = statement();
    std::vector<qint64> expected;
    // The expected order comes from running the same statement in the admin session. Column 5,
    // counted from 0, is numlanc, the value that lines() reads from the rows.
    for (const Row& row : admin().rows(sql))
        expected.push_back(row[5]->toLongLong());
    ASSERT_EQ(expected.size(), size_t(kLongList));

    ResultRows rows;
    // Atomic because the callback counts on the reading thread. The callback holds a reference to
    // it, so the reading has to be finished before calls goes out of scope, which finish() below
    // sees to.
    std::atomic<int> calls = 0;
    rows.start(tx(), sql, dm.Conexao.params(), [&calls] { ++calls; });
    EXPECT_TRUE(rows.reading());
    rows.finish();
    EXPECT_FALSE(rows.reading());
    EXPECT_EQ(rows.end().kind, ReadingEnd::Kind::Complete);
    EXPECT_EQ(lines(rows), expected);
    // Batches wait for take() without a call each: one wake-up until then.
    EXPECT_EQ(calls.load(), 1);

    // The same list once more, now through the dataset: startOpen() returns while rows are still
    // to come, and finishReading() waits for the rest.
    dm.MontaSqlPesquisa("1", kDay, kDay);
    dm.QReceita.startOpen();
    EXPECT_TRUE(dm.QReceita.reading());
    EXPECT_FALSE(dm.QReceita.complete());
    dm.QReceita.finishReading();
    EXPECT_TRUE(dm.QReceita.complete());
    ASSERT_EQ(dm.QReceita.visibleCount(), kLongList);
    const int invalid = dm.QReceita.firstInvalidQuantityRow();
    ASSERT_GE(invalid, 0);
    // The row found is counted from 0 and record numbers from 1, so row 0 is record 1.
    dm.QReceita.setRecNo(invalid + 1);
    EXPECT_EQ(dm.QReceita.asInteger(ReceitaField::numlanc), last);
}

// A stop keeps the rows taken before it, ends the statement on the server
// and leaves the connection ready: the next search reads every row. When
// the second connection cannot be made, the reading connection is cut
// instead and the next search connects again.
TEST_F(LongReading, StopKeepsTheRowsReadAndEndsTheStatementOnTheServer) {
    // The first pass ends the statement through a second login; the second pass makes that login
    // fail, so the reading's own connection has to be cut.
    for (const bool killerLogsIn : {true, false}) {
        SCOPED_TRACE(killerLogsIn ? "KILL QUERY" : "connection cut");
        dm.Conexao.connect();
        const unsigned long id = sessionId(tx());
        // With an id of 0 running() would find no session and the check that the statement has
        // ended would pass without proving anything.
        ASSERT_NE(id, 0u);
        DbTransaction::Params params = dm.Conexao.params();
        // Changes the copy handed to start() and not dm's own parameters: the open connection
        // stays logged in, and the search after the stop can still connect with the right
        // password.
        if (!killerLogsIn)
            params.password = "not the password";
        // Declared before rows, so that it is destroyed after them; the reading thread calls into
        // the latch for as long as rows may be reading.
        FirstBatchLatch latch;
        ResultRows rows;
        rows.start(tx(), statement(), params, [&latch] { latch.hold(); });
        latch.waitHeld();
        // The thread is held in its first hand-over, so take() finds that batch and no other. The
        // two checks on taken make sure that the stop really falls in the middle: some rows have
        // come, and not all.
        rows.take();
        const qsizetype taken = rows.total();
        ASSERT_GT(taken, 0);
        ASSERT_LT(taken, kLongList);
        EXPECT_TRUE(running(id));
        // stop() comes while the thread is still held, so the reading cannot run to its end first.
        // Released, it finds the stop asked for, and finish() waits until it has ended.
        rows.stop();
        latch.release();
        rows.finish();
        EXPECT_EQ(rows.end().kind, ReadingEnd::Kind::Stopped);
        // Rows that arrived after take() are not added once the reading is stopped: the list stays
        // as it was when the user last saw it.
        EXPECT_EQ(rows.total(), taken);
        EXPECT_FALSE(running(id, true));
        // A killed statement leaves the connection open, and the next search uses it again; a cut
        // one is reported as not connected, and the next search has to log in anew.
        EXPECT_EQ(dm.Conexao.connected(), killerLogsIn);

        dm.MontaSqlPesquisa("1", kDay, kDay);
        dm.QReceita.open();
        EXPECT_EQ(dm.QReceita.visibleCount(), kLongList);
        dm.QReceita.close();
    }
}

// The reading connection lost in the middle: the rows read stay, marked
// incomplete, with the client's message; the next search connects again.
TEST_F(LongReading, LostConnectionLeavesAnIncompleteListWithItsMessage) {
    // The id is read before start(), while the connection is still free to be asked.
    const unsigned long id = sessionId(tx());
    FirstBatchLatch latch;
    ResultRows rows;
    rows.start(tx(), statement(), dm.Conexao.params(), [&latch] { latch.hold(); });
    latch.waitHeld();
    rows.take();
    const qsizetype taken = rows.total();
    // The session is killed while the reading thread is held, so the loss is certain to come
    // before the end of the list.
    admin().exec("KILL CONNECTION " + QByteArray::number(quint64(id)));
    latch.release();
    rows.finish();
    EXPECT_EQ(rows.end().kind, ReadingEnd::Kind::Failed);
    EXPECT_FALSE(rows.end().message.isEmpty());
    // Unlike after a stop, the total may grow beyond taken, because rows that had already reached
    // the client before the loss are kept.
    EXPECT_GE(rows.total(), taken);
    EXPECT_LT(rows.total(), kLongList);
    EXPECT_FALSE(dm.Conexao.connected());

    dm.MontaSqlPesquisa("1", kDay, kDay);
    dm.QReceita.open();
    EXPECT_EQ(dm.QReceita.visibleCount(), kLongList);
}

// A new search while one still reads stops the first on the server before
// its own statement goes out; nothing is written while rows come.
TEST_F(LongReading, SearchAgainWhileReadingStopsTheFirstAndWritingWaits) {
    const unsigned long id = sessionId(tx());
    ReceitaDataset& ds = dm.QReceita;
    dm.MontaSqlPesquisa("1", kDay, kDay);
    ds.startOpen();
    // The writing refuses while the connection carries the rows.
    try {
        // The refusal must come as an exception and leave the reading as it was, which the check
        // of reading() after it confirms.
        ds.applyUpdates(dm.UReceita);
        ADD_FAILURE() << "the writing ran while the rows came";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Esc")));
    }
    EXPECT_TRUE(ds.reading());
    // Installing the new statement is enough to end the first reading; the checks come before
    // startOpen(), so the stop cannot be owed to the second statement.
    dm.MontaSqlPesquisa("1", kDay, kDay);
    EXPECT_FALSE(ds.reading());
    EXPECT_FALSE(running(id, true));
    ds.startOpen();
    ds.finishReading();
    EXPECT_TRUE(ds.complete());
    EXPECT_EQ(ds.visibleCount(), kLongList);
}
