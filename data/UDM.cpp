#include "data/UDM.h"

#include "data/Ansi.h"
#include "data/Errors.h"
#include "data/JournalSettle.h"
#include "data/MessageBox.h"
#include "data/QuantityRules.h"
#include "data/SearchSql.h"

TDM* DM = nullptr;

namespace {
// The record a row shows is the prescription record of its sale line and of
// the configured branch, as the search joined it: not deleted, of a doctor
// not deleted. A record the list cannot show is never written, nor does its
// quantity make a statement count as matched. It is written only while it
// holds the quantity this program last knew it to hold (the search's, or
// the one it wrote since), or already the one typed: a correction another
// desk made after the search is never overwritten.
constexpr char kModifySql[] =
    "UPDATE venda_receita\n"
    "   SET qtde = :qtd_prod_receita\n"
    " WHERE movment_id = :movment_id\n"
    "   AND filial_id = :CodLogica\n"
    "   AND apagado <> 'S'\n"
    "   AND EXISTS (SELECT 1 FROM medico WHERE medico.medico_id = venda_receita.medico_id\n"
    "                                      AND medico.apagado <> 'S')\n"
    "   AND (qtde <=> :OLD_qtd_prod_receita OR qtde <=> :qtd_prod_receita)";
// A sale line may have more than one such record, each in rows of its own:
// there the row's prescription number, null-safe and byte for byte as the
// connection's character set gives it (the bytes the row shows, whatever
// the column's own set), tells its record from the others. Records of one
// sale line with equal numbers are told apart only by the quantity they
// hold.
constexpr char kModifyOneOfSeveralSql[] =
    "UPDATE venda_receita\n"
    "   SET qtde = :qtd_prod_receita\n"
    " WHERE movment_id = :movment_id\n"
    "   AND filial_id = :CodLogica\n"
    "   AND apagado <> 'S'\n"
    "   AND EXISTS (SELECT 1 FROM medico WHERE medico.medico_id = venda_receita.medico_id\n"
    "                                      AND medico.apagado <> 'S')\n"
    "   AND (qtde <=> :OLD_qtd_prod_receita OR qtde <=> :qtd_prod_receita)\n"
    "   AND CAST(CONVERT(numero USING latin1) AS BINARY) <=> :num_receita";
// What the record a row shows holds now, under the same conditions.
constexpr char kRecordNowSql[] =
    "SELECT qtde, 1 FROM venda_receita\n"
    " WHERE movment_id = :movment_id\n"
    "   AND filial_id = :CodLogica\n"
    "   AND apagado <> 'S'\n"
    "   AND EXISTS (SELECT 1 FROM medico WHERE medico.medico_id = venda_receita.medico_id\n"
    "                                      AND medico.apagado <> 'S')\n"
    " LIMIT 1";
constexpr char kRecordNowOneOfSeveralSql[] =
    "SELECT qtde, CAST(CONVERT(numero USING latin1) AS BINARY) <=> :num_receita AS mesmo\n"
    "  FROM venda_receita\n"
    " WHERE movment_id = :movment_id\n"
    "   AND filial_id = :CodLogica\n"
    "   AND apagado <> 'S'\n"
    "   AND EXISTS (SELECT 1 FROM medico WHERE medico.medico_id = venda_receita.medico_id\n"
    "                                      AND medico.apagado <> 'S')\n"
    " ORDER BY mesmo DESC\n"
    " LIMIT 1";
} // namespace

TDM::TDM(const ConnectionDefaults& defaults, QObject* parent) : QObject(parent), Conexao(defaults) {
    QReceita.setConnection(&Conexao);
    UReceita.modifySql = kModifySql;
    UReceita.modifyOneOfSeveralSql = kModifyOneOfSeveralSql;
    UReceita.recordNowSql = kRecordNowSql;
    UReceita.recordNowOneOfSeveralSql = kRecordNowOneOfSeveralSql;
    QReceita.onQuantitySetText = [this](const QByteArray& text) {
        QReceitaqtd_prod_receitaSetText(text);
    };
    QReceita.beforeInsert = [this] { QReceitaBeforeInsert(); };
}

void TDM::MontaSqlPesquisa(const QByteArray& codLogica, const QDate& inicio, const QDate& fim) {
    if (!isBranchCode(codLogica))
        throw AppError(branchCodeMessage());
    m_branchCode = codLogica;
    // A statement whose outcome was left unknown is settled before the
    // search reads its record again.
    Diario.forgetRows();
    try {
        SettleJournal();
    } catch (const AppError&) {
        // The next apply settles them first, and tells what fails.
    }
    QReceita.setSql(searchStatement(codLogica, inicio, fim));
}

void TDM::QReceitaqtd_prod_receitaSetText(const QByteArray& text) {
    const QString invalid = QStringLiteral("Quantidade inválida.");
    if (ApenasDigitos(text).isEmpty()) {
        QReceita.setQuantity(std::nullopt);
    } else {
        const std::optional<qint32> value =
            StrToInt32(std::string_view(text.constData(), size_t(text.size())));
        if (!value) {
            showAtencao(nullptr, invalid);
            throw SilentAbort{};
        }
        QReceita.setQuantity(*value);
    }
    // An empty quantity counts as less than every number.
    if (QReceita.isNull(ReceitaField::qtd_prod_receita) ||
        QReceita.asInteger(ReceitaField::qtd_prod_receita) < 0)
        showAtencao(nullptr, invalid);
}

void TDM::QReceitaBeforeInsert() {
    throw SilentAbort{};
}

void TDM::ApplyUpdates() {
    Diario.setContext({ansi::toQString(Conexao.params().host),
                       ansi::toQString(Conexao.params().database), ansi::toQString(m_branchCode)});
    QReceita.applyUpdates(
        UReceita,
        [this](QByteArrayView name, UpdateSql::Value& out) {
            if (name != QByteArrayView("CodLogica"))
                return false;
            out.number = m_branchCode.toLongLong();
            out.quoted = false;
            return true;
        },
        &Diario);
}

void TDM::SettleJournal() {
    if (!Diario.enabled() || Diario.unsettled().empty())
        return;
    Diario.setContext({ansi::toQString(Conexao.params().host),
                       ansi::toQString(Conexao.params().database), ansi::toQString(m_branchCode)});
    Conexao.reconnectIfLost();
    Diario.open();
    struct Finish {
        CorrectionJournal& journal;
        ~Finish() {
            try {
                journal.finish();
            } catch (...) {
                journal.close();
            }
        }
    } finish{Diario};
    settleUnsettled(Diario, Conexao.transacao(), UReceita.recordNowOneOfSeveralSql, nullptr);
}
