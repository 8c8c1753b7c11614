#include "data/ReceitaWriter.h"

#include "data/DbConnection.h"
#include "data/Errors.h"
#include "data/ReceitaDataset.h"

ReceitaWriter::ReceitaWriter(ReceitaDataset& dataset, DbTransaction& tx, const UpdateSql& update,
                             const UpdateSql::Lookup& extraValues)
    : m_dataset(dataset), m_tx(tx), m_update(update) {
    // Made once: composing a row allocates nothing beyond its statement.
    m_lookup = [this, extraValues](QByteArrayView name, UpdateSql::Value& value) {
        return m_dataset.rowValue(m_composing, name, value) ||
               (extraValues && extraValues(name, value));
    };
    m_quote = [this](QByteArray& out, QByteArrayView text) { m_tx.appendQuoted(out, text); };
}

bool ReceitaWriter::compose(qsizetype raw, bool narrowed, QByteArray& out) {
    out.resize(0);
    if (m_dataset.m_cache.mark(raw) == RowMark::Deleted || m_update.modifySql.isEmpty()) {
        m_stop = std::make_exception_ptr(DatabaseError(QStringLiteral("UpdateSql query is empty")));
        return false;
    }
    m_composing = raw;
    try {
        UpdateSql::composeInto(out, narrowed ? m_update.modifyOneOfSeveralSql : m_update.modifySql,
                               m_lookup, m_quote);
    } catch (...) {
        m_stop = std::current_exception();
        return false;
    }
    return true;
}

void ReceitaWriter::write(const std::vector<qsizetype>& pending) {
    if (pending.empty())
        return;
    std::vector<bool> narrowed(pending.size());
    if (!m_update.modifyOneOfSeveralSql.isEmpty())
        narrowed = m_dataset.m_siblings.among(m_dataset.m_rows, pending);
    // One statement at a time: each is composed while the server runs the one
    // before it, so the server never waits for the composing, and a row that
    // fails stops the writing with the rows after it unsent. A sending
    // failure is thrown as it comes, before a composing one.
    QByteArray statement, next;
    if (compose(pending.front(), narrowed.front(), statement)) {
        m_tx.send(statement.constData(), statement.size());
        for (size_t i = 0;; ++i) {
            const bool more =
                i + 1 < pending.size() && compose(pending[i + 1], narrowed[i + 1], next);
            const quint64 matched = m_tx.readAnswer();
            // Asked before the next statement goes: the connection carries one
            // request at a time.
            if (matched == 0 && narrowed[i] && lineHasRecords(pending[i]))
                throw DatabaseError(changedRecordMessage(pending[i], i + 1 < pending.size()));
            m_dataset.m_cache.markWritten(pending[i]);
            if (!more)
                break;
            statement.swap(next);
            m_tx.send(statement.constData(), statement.size());
        }
    }
    if (m_stop)
        std::rethrow_exception(m_stop);
}

bool ReceitaWriter::lineHasRecords(qsizetype raw) {
    // Without a way to ask, a record that was not found counts as changed.
    if (m_update.lineRecordsSql.isEmpty())
        return true;
    QByteArray query;
    m_composing = raw;
    UpdateSql::composeInto(query, m_update.lineRecordsSql, m_lookup, m_quote);
    return m_tx.findsRow(query);
}

QString ReceitaWriter::changedRecordMessage(qsizetype raw, bool rowsFollow) {
    // The number as the row shows it, which is how the operator finds it.
    QString number;
    m_dataset.appendRawDisplayText(raw, ReceitaField::num_receita, number);
    const QString which = number.isEmpty() ? QStringLiteral("A receita sem número")
                                           : QStringLiteral("A receita nº \"%1\"").arg(number);
    const QString unwritten = rowsFollow ? QStringLiteral("a quantidade dela e as das correções "
                                                          "seguintes não foram gravadas")
                                         : QStringLiteral("a quantidade dela não foi gravada");
    return QStringLiteral("%1 foi alterada por outro programa depois da pesquisa; %2. "
                          "Pesquise novamente.")
        .arg(which, unwritten);
}
