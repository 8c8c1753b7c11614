/*
 * Builds the prescription search as fixed SQL text with separate bound values, so no input is ever
 * spliced into the statement. The two dates become inclusive second bounds for its `between`. The
 * branch code goes in unchecked, so callers test it with isBranchCode() first and show
 * branchCodeMessage() when it fails.
 */
#include "data/SearchSql.h"

namespace {
// Column 7's labels are sent as Windows-1252 bytes ("Devolução").
const char kStatement[] =
    "select data_hora, produto.descricao, venda_sngpc.comprador_nome as nome_cliente_receita,"
    " medico.nome as nome_medico, venda_receita.numero as num_receita, movment.numlanc,"
    " elt(movment.oper, '', 'Vnd. Vista', 'Vnd. Prazo', '', '', '', 'Devolu\xE7\xE3o')"
    " as operacao,"
    " movment.quanti_uni, venda_receita.qtde as qtd_prod_receita, movment.movment_id,"
    " movment.filial_id"
    " from movment"
    " inner join produto on (produto.produto_id = movment.produto_id"
    " and produto.apagado <> 'S')"
    " inner join grupo on (grupo.grupo_id = produto.grupo_id and grupo.apagado <> 'S')"
    " inner join venda_receita on (venda_receita.movment_id = movment.movment_id"
    " and venda_receita.filial_id = ? and venda_receita.apagado <> 'S')"
    " inner join venda_sngpc on (venda_sngpc.movment_id = movment.movment_id"
    " and venda_sngpc.apagado <> 'S' and venda_sngpc.filial_id = ?)"
    " inner join medico on (medico.medico_id = venda_receita.medico_id"
    " and medico.apagado <> 'S')"
    " where movment.apagado <> 'S' and movment.cancelado <> 'S'"
    " and produto.apagado <> 'S'"
    " and grupo.controlado = 'S'"
    " and oper in (2, 3, 7)"
    " and (movment.filial_id = ? or movment.dafilial_id = ?)"
    " and data_hora between ? and ?";
} // namespace

// An invalid date formats as an empty string, which leaves only " 00:00:00".
QByteArray dayStartBound(const QDate& day) {
    return day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + " 00:00:00";
}

QByteArray dayEndBound(const QDate& day) {
    return day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + " 23:59:59";
}

bool isWholeNumber(const QByteArray& text) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Rejects empty text and a lone sign: for "-", i is already 1, the size.
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

bool isBranchCode(const QByteArray& text) {
    bool fits = false;
    // Only the range matters here: 9223372036854775808 is all digits but one past the 64-bit
    // maximum, so `fits` becomes false.
    text.toLongLong(&fits);
    return isWholeNumber(text) && fits;
}

QString branchCodeMessage() {
    return QStringLiteral("O código da filial não é um número inteiro. Corrija a chave CodLogica "
                          "da seção [FilialMatriz] do arquivo sistema_kuv.ini.");
}

SqlText searchStatement(const QByteArray& branchCode, const QDate& start, const QDate& end) {
    SqlText sql;
    sql.text = kStatement;
    // Values follow the order of the question marks in kStatement: venda_receita, venda_sngpc,
    // movment.filial_id, movment.dafilial_id, then the lower and upper data_hora. Moving a
    // condition there means reordering this list.
    sql.values = {branchCode, branchCode,           branchCode,
                  branchCode, dayStartBound(start), dayEndBound(end)};
    return sql;
}
