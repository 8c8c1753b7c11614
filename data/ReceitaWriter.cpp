#include "data/ReceitaWriter.h"

#include "data/DbConnection.h"
#include "data/Errors.h"
#include "data/ReceitaDataset.h"

namespace {
constexpr QByteArrayView kOldQuantity("OLD_qtd_prod_receita");

// Whatever way the writing ends, the journal's lines reach the disk.
struct JournalEnd {
    CorrectionJournal* journal;
    ~JournalEnd() {
        if (!journal)
            return;
        try {
            journal->finish();
        } catch (...) {
            journal->close();
        }
    }
};
} // namespace

ReceitaWriter::ReceitaWriter(ReceitaDataset& dataset, DbTransaction& tx, const UpdateSql& update,
                             const UpdateSql::Lookup& extraValues, CorrectionJournal* journal)
    : m_dataset(dataset), m_tx(tx), m_update(update),
      m_journal(journal && journal->enabled() ? journal : nullptr) {
    // Made once: composing a row allocates nothing beyond its statement.
    m_lookup = [this, extraValues](QByteArrayView name, UpdateSql::Value& value) {
        if (name == kOldQuantity) {
            value = {};
            if (m_composingExpects)
                value.number = *m_composingExpects;
            return true;
        }
        return m_dataset.rowValue(m_composing, name, value) ||
               (extraValues && extraValues(name, value));
    };
    m_quote = [this](QByteArray& out, QByteArrayView text) { m_tx.appendQuoted(out, text); };
}

bool ReceitaWriter::compose(qsizetype raw, bool narrowed, Statement& out) {
    out.sql.resize(0);
    if (m_dataset.rowDeleted(raw) || m_update.modifySql.isEmpty()) {
        m_stop = std::make_exception_ptr(DatabaseError(QStringLiteral("UpdateSql query is empty")));
        return false;
    }
    composing(raw);
    try {
        UpdateSql::composeInto(out.sql,
                               narrowed ? m_update.modifyOneOfSeveralSql : m_update.modifySql,
                               m_lookup, m_quote);
    } catch (...) {
        m_stop = std::current_exception();
        return false;
    }
    out.expects = m_composingExpects;
    return true;
}

void ReceitaWriter::composing(qsizetype raw) {
    m_composing = raw;
    m_composingExpects = m_dataset.knownQuantity(raw);
}

void ReceitaWriter::write(const std::vector<qsizetype>& pending) {
    if (pending.empty())
        return;
    // A journal that cannot be written stops the writing before anything is sent.
    if (m_journal)
        m_journal->open();
    JournalEnd end{m_journal};
    std::vector<bool> narrowed(pending.size());
    if (!m_update.modifyOneOfSeveralSql.isEmpty())
        narrowed = m_dataset.amongSiblingRecords(pending);
    // One statement at a time. While the server runs one, its journal line
    // and the next statement are made, so that between an answer and the
    // next statement only the outcome is written down: the server never
    // waits for the rest. A row that fails stops the writing with the rows
    // after it unsent. A sending failure is thrown as it comes, before a
    // composing one.
    Statement statement, next;
    if (compose(pending.front(), narrowed.front(), statement)) {
        m_tx.send(statement.sql.constData(), statement.sql.size());
        for (size_t i = 0;; ++i) {
            const qsizetype raw = pending[i];
            const bool rowsFollow = i + 1 < pending.size();
            prepareLine(raw, statement);
            bool more = rowsFollow && compose(pending[i + 1], narrowed[i + 1], next);
            quint64 matched = 0;
            try {
                matched = m_tx.readAnswer();
            } catch (const DatabaseError& e) {
                record(Result::Refused, e.message());
                throw;
            }
            // Asked before the next statement goes: the connection carries one
            // request at a time.
            if (!m_tx.committedOnItsOwn()) {
                // Closing the connection takes the open transaction back.
                m_tx.close();
                const QString message =
                    QStringLiteral("Transacao: o servidor deixou aberta a transação da %1, que "
                                   "foi desfeita; %2.")
                        .arg(which(raw), unwritten(rowsFollow));
                record(Result::Refused, message);
                throw DatabaseError(message);
            }
            if (matched == 0) {
                QString message;
                const Result result = whyUnmatched(raw, narrowed[i], rowsFollow, message);
                record(result, message);
                if (result != Result::NoRecord)
                    throw DatabaseError(message);
                // Its record is gone: nothing is left to correct.
                m_dataset.recordGone(raw);
            } else {
                record(Result::Written);
                m_dataset.recordWritten(raw);
                // When the next row shows the same record, it expects the
                // value just written, not the one it was composed with.
                if (more && m_dataset.knownQuantity(pending[i + 1]) != next.expects)
                    more = compose(pending[i + 1], narrowed[i + 1], next);
            }
            if (!more)
                break;
            std::swap(statement, next);
            m_tx.send(statement.sql.constData(), statement.sql.size());
        }
    }
    if (m_journal) {
        end.journal = nullptr;
        m_journal->finish();
    }
    if (m_stop)
        std::rethrow_exception(m_stop);
}

ReceitaWriter::Result ReceitaWriter::whyUnmatched(qsizetype raw, bool narrowed, bool rowsFollow,
                                                  QString& message) {
    const QByteArray& sql = narrowed ? m_update.recordNowOneOfSeveralSql : m_update.recordNowSql;
    // Without a way to ask, a record that was not found counts as changed.
    std::optional<QByteArray> now[2];
    if (!sql.isEmpty()) {
        QByteArray query;
        composing(raw);
        UpdateSql::composeInto(query, sql, m_lookup, m_quote);
        if (!m_tx.firstRow(query, now, 2))
            return Result::NoRecord;
    } else {
        now[1] = QByteArray("0");
    }
    if (now[1] == QByteArray("1")) {
        message =
            QStringLiteral("A quantidade da %1 foi alterada por outro programa depois da "
                           "pesquisa (agora %2); %3. Pesquise novamente.")
                .arg(which(raw), now[0] ? QString::fromLatin1(*now[0]) : QStringLiteral("vazia"),
                     unwritten(rowsFollow));
    } else {
        message = QStringLiteral("A %1 foi alterada por outro programa depois da pesquisa; %2. "
                                 "Pesquise novamente.")
                      .arg(which(raw), unwritten(rowsFollow));
    }
    return Result::ChangedElsewhere;
}

QString ReceitaWriter::which(qsizetype raw) {
    // The number as the row shows it, which is how the operator finds it.
    QString number;
    m_dataset.appendRawDisplayText(raw, ReceitaField::num_receita, number);
    return number.isEmpty() ? QStringLiteral("receita sem número")
                            : QStringLiteral("receita nº \"%1\"").arg(number);
}

QString ReceitaWriter::unwritten(bool rowsFollow) {
    return rowsFollow ? QStringLiteral("a quantidade dela e as das correções seguintes não foram "
                                       "gravadas")
                      : QStringLiteral("a quantidade dela não foi gravada");
}

void ReceitaWriter::prepareLine(qsizetype raw, const Statement& sent) {
    if (!m_journal)
        return;
    m_entry.movmentId = m_dataset.rawBytes(raw, ReceitaField::movment_id);
    m_entry.dataVenda = m_dataset.rawBytes(raw, ReceitaField::data_hora);
    m_entry.numReceita.resize(0);
    m_dataset.appendRawDisplayText(raw, ReceitaField::num_receita, m_entry.numReceita);
    m_entry.produto.resize(0);
    m_dataset.appendRawDisplayText(raw, ReceitaField::descricao, m_entry.produto);
    m_entry.before = sent.expects;
    m_entry.after = m_dataset.currentQuantity(raw);
    m_journal->prepare(m_entry);
}

void ReceitaWriter::record(Result result, const QString& message) {
    if (m_journal)
        m_journal->record(result, message);
}
