#include "data/Errors.h"
#include "data/SearchSql.h"
#include "data/SqlText.h"
#include "data/UDM.h"
#include "data/UpdateSql.h"

#include <gtest/gtest.h>
#include <limits>
#include <map>

namespace {
using Number = std::optional<qint64>;

// Values by place name, written the way the dataset writes them: 64-bit
// values quoted, the rest plain.
UpdateSql::Lookup values(std::map<QByteArray, UpdateSql::Value> named) {
    return [named = std::move(named)](QByteArrayView name, UpdateSql::Value& out) {
        const auto it = named.find(name.toByteArray());
        if (it == named.end())
            return false;
        out = it->second;
        return true;
    };
}

UpdateSql::Value plain(Number n) {
    return {n, false, {}};
}
UpdateSql::Value quoted(Number n) {
    return {n, true, {}};
}

constexpr qint64 kInt32Min = std::numeric_limits<qint32>::min();
constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();
constexpr qint64 kInt64Min = std::numeric_limits<qint64>::min();

// Texts as the connection quotes them (for these bytes).
void quote(QByteArray& out, QByteArrayView text) {
    QByteArray t = text.toByteArray();
    out += "'" + t.replace("\\", "\\\\").replace("'", "\\'") + "'";
}
} // namespace

// The data module's statements, composed for one row: integers plain,
// movment_id in quotes, the prescription number quoted by the connection
// with every byte it has, a null set as NULL and compared with IS NULL or
// <=>. Every statement expects the quantity known before or the one typed.
// A row alone on its sale line is written by sale line and branch alone; a
// row among others of its line also by its number, byte for byte in the
// connection's character set; the question what the record holds now asks
// by line and branch, the row's number first.
TEST(UpdateSql, StatementsOfTheDataModule) {
    TDM dm;
    using Text = std::optional<QByteArray>;
    const struct {
        Number qtd, old, movment, branch;
        Text number;
        const char* set;
        const char* where;
        const char* expects; // the quantities the record may hold
        QByteArray numberLiteral;
    } cases[] = {
        {5, 1, 123, 1, "R1", "5", "movment_id = '123' AND filial_id = 1",
         "(qtde <=> 1 OR qtde <=> 5)", "'R1'"},
        {0, 0, 1, 1, "", "0", "movment_id = '1' AND filial_id = 1", "(qtde <=> 0 OR qtde <=> 0)",
         "''"},
        {-7, std::nullopt, 42, -3, "O'B\\", "-7", "movment_id = '42' AND filial_id = -3",
         "(qtde <=> NULL OR qtde <=> -7)", "'O\\'B\\\\'"},
        {kInt32Min, 4, kInt64Max, 2, ":qtd_prod_receita", "-2147483648",
         "movment_id = '9223372036854775807' AND filial_id = 2",
         "(qtde <=> 4 OR qtde <=> -2147483648)", "':qtd_prod_receita'"},
        {1, -1, kInt64Min, 1, "R1", "1", "movment_id = '-9223372036854775808' AND filial_id = 1",
         "(qtde <=> -1 OR qtde <=> 1)", "'R1'"},
        {std::nullopt, 2, 9, 1, "R1", "NULL", "movment_id = '9' AND filial_id = 1",
         "(qtde <=> 2 OR qtde <=> NULL)", "'R1'"},
        {3, 2, std::nullopt, 1, "R1", "3", "movment_id IS NULL AND filial_id = 1",
         "(qtde <=> 2 OR qtde <=> 3)", "'R1'"},
        {3, 2, 5, 1, QByteArray("A\0B ", 4), "3", "movment_id = '5' AND filial_id = 1",
         "(qtde <=> 2 OR qtde <=> 3)", QByteArray("'A\0B '", 6)},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "NULL",
         "movment_id IS NULL AND filial_id IS NULL", "(qtde <=> NULL OR qtde <=> NULL)", "NULL"},
    };
    for (const auto& c : cases) {
        UpdateSql::Value number;
        number.text = c.number;
        const UpdateSql::Lookup lookup = values({{"qtd_prod_receita", plain(c.qtd)},
                                                 {"OLD_qtd_prod_receita", plain(c.old)},
                                                 {"movment_id", quoted(c.movment)},
                                                 {"CodLogica", plain(c.branch)},
                                                 {"num_receita", number}});
        // Only the record the list can show: not deleted, of a doctor not deleted.
        const std::string shown = std::string(c.where) +
                                  " AND apagado <> 'S' AND EXISTS (SELECT 1 FROM medico WHERE "
                                  "medico.medico_id = venda_receita.medico_id AND "
                                  "medico.apagado <> 'S')";
        const std::string update = std::string("UPDATE venda_receita SET qtde = ") + c.set +
                                   " WHERE " + shown + " AND " + c.expects;
        const std::string sameNumber =
            "CAST(CONVERT(numero USING latin1) AS BINARY) <=> " + c.numberLiteral.toStdString();
        EXPECT_EQ(UpdateSql::compose(dm.UReceita.modifySql, lookup, quote).toStdString(), update);
        EXPECT_EQ(
            UpdateSql::compose(dm.UReceita.modifyOneOfSeveralSql, lookup, quote).toStdString(),
            update + " AND " + sameNumber);
        EXPECT_EQ(UpdateSql::compose(dm.UReceita.recordNowSql, lookup, quote).toStdString(),
                  std::string("SELECT qtde, 1 FROM venda_receita WHERE ") + shown + " LIMIT 1");
        EXPECT_EQ(
            UpdateSql::compose(dm.UReceita.recordNowOneOfSeveralSql, lookup, quote).toStdString(),
            "SELECT qtde, " + sameNumber + " AS mesmo FROM venda_receita WHERE " + shown +
                " ORDER BY mesmo DESC LIMIT 1");
    }
    EXPECT_TRUE(dm.UReceita.insertSql.isEmpty());
    EXPECT_TRUE(dm.UReceita.deleteSql.isEmpty());
}

// The rules of composing on statements of other shapes: where a null becomes
// an IS NULL test, and what is never a place.
TEST(UpdateSql, ComposeRules) {
    const Number null;
    const struct {
        const char* text;
        Number a, b;
        const char* sent;
    } cases[] = {
        // Only the record condition turns "= NULL" into IS NULL; any case of WHERE.
        {"update t set x = :a where y = :b", null, null, "update t set x = NULL where y IS NULL"},
        {"UPDATE t SET x=:a WHERE y=:b", 1, null, "UPDATE t SET x=1 WHERE y IS NULL"},
        {"UPDATE t SET x = :a WHERE(y = :b)", null, null, "UPDATE t SET x = NULL WHERE(y IS NULL)"},
        {"UPDATE t SET x = :a\nWHERE\ty = :b", 1, null, "UPDATE t SET x = 1 WHERE y IS NULL"},
        // Other comparisons keep the NULL literal.
        {"UPDATE t SET x = 1 WHERE y <= :a AND z >= :b", null, null,
         "UPDATE t SET x = 1 WHERE y <= NULL AND z >= NULL"},
        {"UPDATE t SET x = 1 WHERE y != :a OR z <> :b", null, null,
         "UPDATE t SET x = 1 WHERE y != NULL OR z <> NULL"},
        // A WHERE that is no keyword does not start the condition.
        {"UPDATE t SET somewhere = :a, nowhere_else = :b", null, null,
         "UPDATE t SET somewhere = NULL, nowhere_else = NULL"},
        {"UPDATE t SET note = 'see where it goes', x = :a WHERE y = :b", null, null,
         "UPDATE t SET note = 'see where it goes', x = NULL WHERE y IS NULL"},
        // Places inside literals are text, with quotes doubled or escaped.
        {"UPDATE t SET x = ':a', y = \":b\" WHERE z = :a", 4, 5,
         "UPDATE t SET x = ':a', y = \":b\" WHERE z = 4"},
        {"UPDATE t SET x = 'it''s :a', y = :b", 4, 5, "UPDATE t SET x = 'it''s :a', y = 5"},
        {"UPDATE t SET x = 'it\\'s :a', y = :b", 4, 5, "UPDATE t SET x = 'it\\'s :a', y = 5"},
        {"UPDATE t SET x = '12:30:00' WHERE y = :a", 4, 5,
         "UPDATE t SET x = '12:30:00' WHERE y = 4"},
        // A colon that starts no name is left alone.
        {"UPDATE t SET x = :a WHERE y = : b", 4, 5, "UPDATE t SET x = 4 WHERE y = : b"},
        // Runs of blanks, tabs and line breaks go as one blank; the ends go.
        {"  UPDATE t\r\n   SET x = :a\t\t\n WHERE  y = :b \n", 4, 5,
         "UPDATE t SET x = 4 WHERE y = 5"},
    };
    for (const auto& c : cases) {
        const auto lookup = values({{"a", plain(c.a)}, {"b", plain(c.b)}});
        EXPECT_EQ(UpdateSql::compose(c.text, lookup).toStdString(), c.sent) << c.text;
        // Appended behind other statements, the same text.
        const QByteArray before = "UPDATE t SET x = 1 WHERE y = ";
        QByteArray joined = before;
        UpdateSql::composeInto(joined, c.text, lookup);
        EXPECT_EQ(joined.toStdString(), (before + c.sent).toStdString()) << c.text;
    }
}

TEST(UpdateSql, AnUnknownPlaceIsAnError) {
    try {
        UpdateSql::compose("UPDATE t SET x = :qtde WHERE y = :a", values({{"a", plain(1)}}));
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Parameter 'qtde' not found"));
    }
}

// A text goes only through the connection's quoting, never as it is.
TEST(UpdateSql, ATextWithoutQuotingIsAnError) {
    UpdateSql::Value text;
    text.text = "1 OR 1=1";
    try {
        UpdateSql::compose("UPDATE t SET x = 1 WHERE y = :a", values({{"a", text}}));
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Parameter 'a' is a text and cannot be quoted"));
    }
}

TEST(CollapseWhitespace, RunsOfBlanksTabsAndLineBreaksBecomeOneBlank) {
    const struct {
        QByteArray in, out;
    } cases[] = {
        {"", ""},
        {" \t\r\n ", ""},
        {"a", "a"},
        {"a  b", "a b"},
        {"a\tb\nc\r\nd", "a b c d"},
        {"\n\n select  *\n\tfrom t \r\n", "select * from t"},
        {"a\vb\fc", "a\vb\fc"}, // only blanks, tabs and line breaks count
    };
    for (const auto& c : cases)
        EXPECT_EQ(collapseWhitespace(c.in), c.out) << c.in.toHex().constData();
}

// A branch code goes into the search only when it is a whole number.
TEST(BranchCode, OnlyWholeNumbersPass) {
    const struct {
        QByteArray code;
        bool whole;
    } cases[] = {
        {"1", true},
        {"0", true},
        {"-1", true},
        {"+12", true},
        {"007", true},
        {"", false},
        {"+", false},
        {"-", false},
        {" 1", false},
        {"1 ", false},
        {"1a", false},
        {"1.0", false},
        {"0x1", false},
        {"1e3", false},
        {"--1", false},
        {"1-", false},
        {"1 or 1=1", false},
        {"1;", false},
        {"1'", false},
        {"1\\", false},
        {"1/*", false},
        {"1--", false},
        {"\xB9", false}, // superscript one
        {QByteArray("1\0"
                    "2",
                    3),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isWholeNumber(c.code), c.whole) << c.code.toHex().constData();
}

// The search takes a branch code only when it is a whole number that fits
// the tables' 64-bit branch columns; the window refuses the same ones.
TEST(BranchCode, TheSearchTakesWholeNumbersThatFit) {
    const struct {
        QByteArray code;
        bool taken;
    } cases[] = {
        {"1", true},
        {"+1", true},
        {"007", true},
        {"9223372036854775807", true},
        {"-9223372036854775808", true},
        {"9223372036854775808", false},
        {"-9223372036854775809", false},
        {"99999999999999999999", false},
        {"", false},
        {" 1", false},
        {"1a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isBranchCode(c.code), c.taken) << c.code.constData();
}
