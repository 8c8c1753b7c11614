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
            m_composedOld = knownQuantity(m_composing);
            if (m_composedOld)
                value.number = *m_composedOld;
            return true;
        }
        return m_dataset.rowValue(m_composing, name, value) ||
               (extraValues && extraValues(name, value));
    };
    m_quote = [this](QByteArray& out, QByteArrayView text) { m_tx.appendQuoted(out, text); };
}

std::optional<qint32> ReceitaWriter::knownQuantity(qsizetype raw) {
    const std::optional<qint32> searched = m_dataset.storedQuantity(raw);
    const WrittenRecords& known = m_dataset.m_writtenRecords;
    if (known.empty())
        return searched;
    const StoredRow row = m_dataset.m_rows.row(raw);
    if (!row.valid())
        return searched;
    const int number = m_dataset.m_rows.column(ReceitaField::num_receita);
    const QByteArrayView id = row.value(m_dataset.m_rows.column(ReceitaField::movment_id));
    const auto* q = known.find(id,
                               row.isNull(number) ? WrittenRecords::Number()
                                                  : WrittenRecords::Number(row.value(number)),
                               searched);
    return q ? *q : searched;
}

void ReceitaWriter::written(qsizetype raw) {
    m_dataset.m_cache.markWritten(raw);
    const StoredRow row = m_dataset.m_rows.row(raw);
    if (!row.valid())
        return;
    const int number = m_dataset.m_rows.column(ReceitaField::num_receita);
    m_dataset.m_writtenRecords.remember(
        row.value(m_dataset.m_rows.column(ReceitaField::movment_id)),
        row.isNull(number) ? WrittenRecords::Number() : WrittenRecords::Number(row.value(number)),
        m_dataset.storedQuantity(raw), m_dataset.currentQuantity(raw));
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
    // A journal that cannot be written stops the writing before anything is sent.
    if (m_journal)
        m_journal->open();
    JournalEnd end{m_journal};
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
            const qsizetype raw = pending[i];
            const bool rowsFollow = i + 1 < pending.size();
            bool more = rowsFollow && compose(pending[i + 1], narrowed[i + 1], next);
            quint64 matched = 0;
            try {
                matched = m_tx.readAnswer();
            } catch (const DatabaseError& e) {
                journal(raw, Result::Refused, e.message());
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
                journal(raw, Result::Refused, message);
                throw DatabaseError(message);
            }
            if (matched == 0) {
                QString message;
                const Result result = whyUnmatched(raw, narrowed[i], rowsFollow, message);
                journal(raw, result, message);
                if (result != Result::NoRecord)
                    throw DatabaseError(message);
                // Its record is gone: nothing is left to correct.
                m_dataset.m_cache.markWritten(raw);
            } else {
                journal(raw, Result::Written);
                written(raw);
                // When the next row shows the same record, it expects the
                // value just written, not the one it was composed with.
                if (more && knownQuantity(pending[i + 1]) != m_composedOld)
                    more = compose(pending[i + 1], narrowed[i + 1], next);
            }
            if (!more)
                break;
            statement.swap(next);
            m_tx.send(statement.constData(), statement.size());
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
        m_composing = raw;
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

void ReceitaWriter::journal(qsizetype raw, Result result, const QString& message) {
    if (!m_journal)
        return;
    CorrectionJournal::Entry entry;
    const StoredRow row = m_dataset.m_rows.row(raw);
    if (row.valid()) {
        entry.movmentId = row.value(m_dataset.m_rows.column(ReceitaField::movment_id));
        entry.dataVenda = row.value(m_dataset.m_rows.column(ReceitaField::data_hora));
    }
    m_dataset.appendRawDisplayText(raw, ReceitaField::num_receita, entry.numReceita);
    m_dataset.appendRawDisplayText(raw, ReceitaField::descricao, entry.produto);
    entry.before = knownQuantity(raw);
    entry.after = m_dataset.currentQuantity(raw);
    entry.result = result;
    entry.message = message;
    m_journal->append(entry);
}
