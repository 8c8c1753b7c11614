#include "data/ReceitaWriter.h"

#include "data/DbConnection.h"
#include "data/Errors.h"
#include "data/JournalSettle.h"
#include "data/JournalText.h"
#include "data/MysqlClient.h"
#include "data/ReceitaDataset.h"

#include <algorithm>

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
    if (m_journal) {
        // The server's own logs name the journal's line.
        m_entry.id = m_journal->newId();
        out.sql += m_comment;
        out.sql += m_entry.id;
        out.sql += " */ ";
    }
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

void ReceitaWriter::write(const std::vector<qsizetype>& requested) {
    if (requested.empty())
        return;
    std::vector<qsizetype> pending = requested;
    // A journal that cannot be written stops the writing before anything is sent.
    if (m_journal)
        m_journal->open();
    JournalEnd end{m_journal};
    if (m_journal) {
        // What an earlier writing left unknown is settled first, so that a
        // row the server holds written is not sent again.
        const std::vector<qsizetype> settled =
            settleUnsettled(*m_journal, m_tx, m_update.recordNowOneOfSeveralSql, &m_dataset);
        std::erase_if(pending, [&](qsizetype raw) {
            return std::find(settled.begin(), settled.end(), raw) != settled.end();
        });
        m_entry.sessao = sessionId(m_tx);
        m_comment = "/* acerto " + journal::stationName(m_journal->estacao()) + ' ';
    }
    std::vector<bool> narrowed(pending.size());
    if (!m_update.modifyOneOfSeveralSql.isEmpty() && !pending.empty())
        narrowed = m_dataset.amongSiblingRecords(pending);
    // One row at a time: its line, its statement, the answer, the line that
    // settles it. A row that fails stops the writing with the rows after it
    // unsent.
    Statement statement;
    for (size_t i = 0; i < pending.size(); ++i) {
        if (!compose(pending[i], narrowed[i], statement))
            break;
        writeRow(pending[i], narrowed[i], statement, i + 1 < pending.size());
    }
    if (m_journal) {
        end.journal = nullptr;
        m_journal->finish();
    }
    if (m_stop)
        std::rethrow_exception(m_stop);
}

void ReceitaWriter::writeRow(qsizetype raw, bool narrowed, const Statement& statement,
                             bool rowsFollow) {
    if (m_journal) {
        fillEntry(raw, statement);
        // Handed to the system before the statement leaves: nothing reaches
        // the server that the journal does not know about.
        m_entry.result = Result::Sent;
        m_entry.message.clear();
        m_journal->append(m_entry);
    }
    quint64 matched = 0;
    try {
        m_tx.send(statement.sql.constData(), statement.sql.size());
        matched = m_tx.readAnswer();
    } catch (const DatabaseError& e) {
        QString message = e.message();
        if (m_tx.connected() && !isConnectionLost(e.serverErrno())) {
            settle(Result::Refused, message);
            throw DatabaseError(message, e.serverErrno());
        }
        // The statement may have reached the server and been committed: it
        // is settled once the connection is back, from what the record holds.
        message += QStringLiteral(" A conexão com o servidor caiu depois do envio da %1: não se "
                                  "sabe ainda se ela foi gravada; isso será conferido na próxima "
                                  "pesquisa ou atualização.")
                       .arg(which(raw));
        if (rowsFollow)
            message += QStringLiteral(" As correções seguintes não foram gravadas e continuam "
                                      "pendentes.");
        if (m_journal) {
            m_journal->unsettled().push_back({m_entry, m_journal->context(), raw});
            settle(Result::Unknown, message);
        }
        throw DatabaseError(message, e.serverErrno());
    }
    // Asked before the next statement goes: the connection carries one
    // request at a time.
    if (!m_tx.committedOnItsOwn()) {
        // Closing the connection takes the open transaction back.
        m_tx.close();
        QString message =
            QStringLiteral("Transacao: o servidor deixou aberta a transação da %1, que "
                           "foi desfeita; %2.")
                .arg(which(raw), unwritten(rowsFollow));
        settle(Result::Refused, message);
        throw DatabaseError(message);
    }
    if (matched == 0) {
        QString message;
        Result result;
        try {
            result = whyUnmatched(raw, narrowed, rowsFollow, message);
        } catch (const DatabaseError& e) {
            // Nothing was written; what the record holds is read again later.
            message = e.message() +
                      QStringLiteral(" A %1 não foi gravada e não se sabe por quê; isso será "
                                     "conferido na próxima pesquisa ou atualização.")
                          .arg(which(raw));
            if (m_journal) {
                m_journal->unsettled().push_back({m_entry, m_journal->context(), raw});
                settle(Result::Unknown, message);
            }
            throw DatabaseError(message, e.serverErrno());
        }
        if (result != Result::NoRecord) {
            settle(result, message);
            throw DatabaseError(message);
        }
        // Its record is gone: nothing is left to correct.
        m_dataset.recordGone(raw);
        if (!settle(result, message))
            throw AppError(message);
        return;
    }
    m_dataset.recordWritten(raw);
    QString message;
    if (!settle(Result::Written, message))
        throw AppError(message);
}

bool ReceitaWriter::settle(Result result, QString& message) {
    if (!m_journal)
        return true;
    m_entry.result = result;
    m_entry.message = result == Result::Written || result == Result::NoRecord ? QString() : message;
    try {
        m_journal->append(m_entry);
    } catch (const JournalError& e) {
        const QString words = unjournaled(e);
        message = message.isEmpty() ? words : message + ' ' + words;
        return false;
    }
    return true;
}

QString ReceitaWriter::unjournaled(const JournalError& e) const {
    const bool written = m_entry.result == Result::Written;
    const bool gone = m_entry.result == Result::NoRecord;
    QString what;
    if (written)
        what = QStringLiteral("A última correção foi gravada no banco de dados, mas não pôde ser "
                              "registrada no diário");
    else if (gone)
        what = QStringLiteral("O registro da última correção não existe mais, e isso não pôde ser "
                              "registrado no diário");
    else
        what = QStringLiteral("O resultado da última correção não pôde ser registrado no diário");
    return what + QStringLiteral(": o arquivo \"%1\" não pode ser gravado (%2). As correções "
                                 "seguintes não foram enviadas e continuam pendentes.")
                      .arg(e.file(), e.reason());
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

void ReceitaWriter::fillEntry(qsizetype raw, const Statement& sent) {
    m_entry.movmentId = m_dataset.rawBytes(raw, ReceitaField::movment_id).toByteArray();
    m_entry.dataVenda = m_dataset.rawBytes(raw, ReceitaField::data_hora).toByteArray();
    m_entry.numReceita.resize(0);
    m_dataset.appendRawDisplayText(raw, ReceitaField::num_receita, m_entry.numReceita);
    m_entry.produto.resize(0);
    m_dataset.appendRawDisplayText(raw, ReceitaField::descricao, m_entry.produto);
    m_entry.before = sent.expects;
    m_entry.after = m_dataset.currentQuantity(raw);
}
