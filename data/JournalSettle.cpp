/*
 * Finds out what became of statements with an unknown outcome by comparing the record as it is now
 * with the quantities kept in the journal's entry. For an entry of this server and database, the
 * old session is ended first, then the record is read, the line appended and only then the entry
 * erased; an exception on the way thus leaves it in the list for another try. The journal's
 * context is switched for each line and put back at the end.
 */
#include "data/JournalSettle.h"

#include "data/DbConnection.h"
#include "data/Errors.h"
#include "data/JournalText.h"
#include "data/ReceitaDataset.h"
#include "data/UpdateSql.h"

#include <QElapsedTimer>
#include <QThread>

namespace {
using Result = CorrectionJournal::Result;

// How long an ended session may take to leave the server.
constexpr int kSessionEndMs = 10000;

bool isDigits(QByteArrayView text) {
    // A signed 64-bit number has at most 19 digits; longer text is refused before toLongLong sees
    // it.
    if (text.isEmpty() || text.size() > 19)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Ends the session `sessao` if it is still running the statement `id`:
// the statement's comment names it, so that a session id the server gave
// again after a restart is never touched.
void endSessionRunning(DbTransaction& tx, const QByteArray& sessao, const QByteArray& comment) {
    // LOCATE must give 1, so the statement has to begin with the comment, not merely contain it.
    // sessao goes in unquoted, which is why the caller tests it with isDigits.
    const QByteArray running =
        "SELECT ID FROM information_schema.PROCESSLIST WHERE ID = " + sessao + " AND LOCATE(" +
        tx.quoted(comment) + ", INFO) = 1";
    std::optional<QByteArray> found[1];
    if (!tx.firstRow(running, found, 1))
        return;
    try {
        std::optional<QByteArray> none[1];
        tx.firstRow("KILL " + sessao, none, 1);
    } catch (const DatabaseError& e) {
        // Ended by itself meanwhile (ER_NO_SUCH_THREAD).
        if (e.serverErrno() != 1094)
            throw;
    }
    const QByteArray present = "SELECT ID FROM information_schema.PROCESSLIST WHERE ID = " + sessao;
    QElapsedTimer waited;
    waited.start();
    // KILL only asks the session to end, and its statement may still be rolling back. Reading the
    // record before it has left could show a state that does not last, hence the wait, bounded by
    // kSessionEndMs.
    while (tx.firstRow(present, found, 1) && waited.elapsed() < kSessionEndMs)
        QThread::msleep(20);
}
} // namespace

QByteArray sessionId(DbTransaction& tx) {
    std::optional<QByteArray> id[1];
    if (!tx.firstRow("SELECT CONNECTION_ID()", id, 1) || !id[0])
        return {};
    return *id[0];
}

std::vector<qsizetype> settleUnsettled(CorrectionJournal& journal, DbTransaction& tx,
                                       const QByteArray& recordNowSql, ReceitaDataset* rows) {
    std::vector<qsizetype> done;
    auto& list = journal.unsettled();
    if (list.empty())
        return done;
    const QByteArray own = sessionId(tx);
    const QByteArray station = journal::stationName(journal.estacao());
    // A copy, because setContext in the loop changes the journal's context while this one is still
    // compared and finally restored, also when an exception leaves the loop.
    const CorrectionJournal::Context here = journal.context();
    // Each settling line names the branch its statement wrote to.
    struct Restore {
        CorrectionJournal& journal;
        CorrectionJournal::Context context;
        ~Restore() { journal.setContext(context); }
    } restore{journal, here};
    for (size_t i = 0; i < list.size();) {
        // A copy too: u is still used after its element has been erased from the list.
        const CorrectionJournal::Unsettled u = list[i];
        if (u.context.servidor != here.servidor || u.context.banco != here.banco ||
            !isDigits(u.entry.movmentId)) {
            ++i;
            continue;
        }
        // The connection's own session is left out, since killing it would cut off the reads that
        // follow.
        if (isDigits(u.entry.sessao) && u.entry.sessao != own)
            endSessionRunning(tx, u.entry.sessao,
                              "/* acerto " + station + ' ' + u.entry.id + " */");
        const QByteArray filial = u.context.filial.toLatin1();
        const QByteArray number = u.entry.numReceita.toLatin1();
        // Supplies the values for the names in recordNowSql; false means the name is not known
        // here. A filial of 12 goes in as a number, one of A1 as text. The views point into filial
        // and number, which must outlive compose.
        const UpdateSql::Lookup lookup = [&](QByteArrayView name, UpdateSql::Value& value) {
            value = {};
            if (name == QByteArrayView("movment_id")) {
                value.number = u.entry.movmentId.toLongLong();
                value.quoted = true;
            } else if (name == QByteArrayView("CodLogica")) {
                bool ok = false;
                value.number = filial.toLongLong(&ok);
                if (!ok)
                    value.text = QByteArrayView(filial);
            } else if (name == QByteArrayView("num_receita")) {
                value.text = QByteArrayView(number);
            } else {
                return false;
            }
            return true;
        };
        const QByteArray query =
            UpdateSql::compose(recordNowSql, lookup, [&](QByteArray& out, QByteArrayView text) {
                tx.appendQuoted(out, text);
            });
        std::optional<QByteArray> now[2];
        CorrectionJournal::Entry line = u.entry;
        if (!tx.firstRow(query, now, 2)) {
            line.result = Result::NoRecord;
            line.message.clear();
        } else {
            bool ok = false;
            const int held = now[0] ? now[0]->toInt(&ok) : 0;
            const std::optional<qint32> q =
                ok ? std::optional<qint32>(held) : std::optional<qint32>();
            // With before 10 and after 12, a record holding 12 is Written, 10 is Refused and 11 is
            // ChangedElsewhere. Written is tested first, so it wins when both quantities are
            // equal.
            if (q == u.entry.after) {
                line.result = Result::Written;
                line.message.clear();
            } else if (q == u.entry.before) {
                line.result = Result::Refused;
                line.message = QStringLiteral("Conferida depois: a correção não chegou a ser "
                                              "gravada; o registro mantém a quantidade anterior.");
            } else {
                line.result = Result::ChangedElsewhere;
                line.message = QStringLiteral("Conferida depois: o registro tem agora %1.")
                                   .arg(q ? QString::number(*q) : QStringLiteral("vazia"));
            }
        }
        journal.setContext({here.servidor, here.banco, u.context.filial});
        journal.append(line);
        // The next entry moves into place i, so i is not advanced here.
        list.erase(list.begin() + qsizetype(i));
        if (!rows || u.raw < 0 ||
            rows->rawBytes(u.raw, ReceitaField::movment_id) != u.entry.movmentId)
            continue;
        // A row whose typed quantity has changed since the statement stays pending although that
        // statement was written: the newer quantity has still to be sent.
        if (line.result == Result::NoRecord ||
            (line.result == Result::Written && rows->currentQuantity(u.raw) == u.entry.after)) {
            if (line.result == Result::NoRecord)
                rows->recordGone(u.raw);
            else
                rows->recordWritten(u.raw);
            done.push_back(u.raw);
        }
    }
    return done;
}
