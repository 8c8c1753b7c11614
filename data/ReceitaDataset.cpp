/*
 * Presents the rows of a search as a dataset with a cursor, in which only the quantity can be
 * edited. Rows come from a reading thread into m_rows, and takeRows announces them on the
 * dataset's own thread. An edit lives in m_editQuantity until post() puts it into m_cache, and
 * applyUpdates hands the pending rows to ReceitaWriter. Visible row numbers shift when a row is
 * deleted, raw ones go on naming the same stored row, and m_cache converts between them. While
 * m_disabled is above zero signals are held back, and enableControls makes up for them.
 */
#include "data/ReceitaDataset.h"

#include "data/Ansi.h"
#include "data/BusyCursor.h"
#include "data/DbConnection.h"
#include "data/Errors.h"
#include "data/IntegerText.h"
#include "data/ReceitaWriter.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
// Writes the digits backwards from the end of the buffer. The longest value, -9223372036854775808,
// takes 20 of the 24 bytes.
void appendNumber(QString& out, qint64 value) {
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    const bool negative = value < 0;
    // Negated as unsigned, because the positive counterpart of the smallest qint64 does not fit in
    // a qint64.
    quint64 u = negative ? 0 - quint64(value) : quint64(value);
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative)
        *--p = '-';
    ansi::appendTo(out, std::string_view(p, size_t(end - p)));
}

// "yyyy-mm-dd[ hh:mm:ss]" shown as "dd/mm/yyyy"; a zero date shows nothing.
void appendDay(QString& out, const char* text) {
    // The length test also keeps the fixed positions below inside the text. "2024-03-05 10:00:00"
    // comes out as "05/03/2024".
    if (std::strlen(text) < 10 || std::strncmp(text, "0000-00-00", 10) == 0)
        return;
    const char day[10] = {text[8], text[9], '/',     text[5], text[6],
                          '/',     text[0], text[1], text[2], text[3]};
    ansi::appendTo(out, std::string_view(day, 10));
}
} // namespace

ReceitaDataset::ReceitaDataset(QObject* parent) : QObject(parent) {
    // The rows noted here spare firstInvalidQuantityRow a pass over the whole result.
    m_rows.noteNullOrNegative(ReceitaField::qtd_prod_receita);
    // The writing looks for the other rows of a row's sale line.
    m_rows.noteKeys(ReceitaField::movment_id);
}

ReceitaDataset::~ReceitaDataset() {
    // A reading still under way is stopped while the dataset it reports to
    // is whole.
    m_rows.clear();
}

void ReceitaDataset::setSql(const SqlText& sql) {
    close();
    m_sql = sql;
}

// The blocking way to open: it waits for the last row. A reading that fails half-way closes the
// dataset and throws, whereas after a bare startOpen() the rows read so far stay.
void ReceitaDataset::open() {
    if (active())
        return;
    startOpen();
    finishReading();
    if (m_end.kind == ReadingEnd::Kind::Failed) {
        // close() leaves m_end alone here, as the reading has already ended, so the message and
        // code are still there to throw.
        close();
        throw DatabaseError(m_end.message, m_end.code);
    }
}

void ReceitaDataset::startOpen() {
    if (active())
        return;
    BusyCursor busy;
    if (!m_connection)
        throw AppError(QStringLiteral("QReceita: Missing connection"));
    m_connection->reconnectIfLost();
    DbTransaction& tx = m_connection->transacao();
    m_siblings.clear();
    m_writtenRecords.clear();
    m_cache.clear();
    m_rows.start(tx, m_sql.bind(tx), m_connection->params(), [this] {
        // On the reading thread: the rows are taken on the dataset's.
        QMetaObject::invokeMethod(this, &ReceitaDataset::takeRows, Qt::QueuedConnection);
    });
    m_readingOpen = true;
    m_end = {ReadingEnd::Kind::Running, {}, 0, false};
    m_announced = 0;
    m_state = State::Browse;
    m_current = 0;
    // There is no row to stand on yet; takeRows clears this when the first ones arrive.
    m_eof = true;
    notifyReset();
}

void ReceitaDataset::finishReading() {
    if (!m_readingOpen)
        return;
    m_rows.finish();
    // Called directly, since the queued call from the reading thread is delivered only when the
    // event loop runs.
    takeRows();
}

// Takes whatever has arrived, so one call may cover several notices from the reading thread. A
// notice delivered after the reading has ended finds m_readingOpen false and does nothing.
void ReceitaDataset::takeRows() {
    if (!m_readingOpen)
        return;
    m_rows.take();
    // m_announced is the part of the total already reported: with 200 announced and 350 now read,
    // 150 are added.
    const qsizetype added = m_rows.total() - m_announced;
    if (added > 0) {
        // When the new rows are the only visible ones, the cursor now stands on a row and the end
        // no longer holds.
        const bool wasEmpty = visibleCount() == added;
        m_announced = m_rows.total();
        if (wasEmpty)
            m_eof = false;
        if (m_disabled > 0)
            m_resetWhileDisabled = true;
        else
            emit rowsAppended(int(added));
    }
    if (!m_rows.reading())
        endReading();
}

void ReceitaDataset::endReading() {
    // Cleared before close() can run below, which would otherwise replace the failure in m_end
    // with Stopped.
    m_readingOpen = false;
    m_end = m_rows.end();
    // A reading that failed before its first row leaves nothing to show:
    // the dataset is closed, as after a failed opening.
    if (m_end.kind == ReadingEnd::Kind::Failed && m_rows.total() == 0)
        close();
    emit readingEnded();
}

// Drops an open edit and the posted changes without writing them. The statement in m_sql stays, so
// the dataset can be opened again.
void ReceitaDataset::close() {
    if (!active())
        return;
    BusyCursor busy;
    if (std::exchange(m_readingOpen, false))
        m_end = {ReadingEnd::Kind::Stopped, {}, 0, false};
    m_rows.clear();
    m_cache.clear();
    m_siblings.clear();
    m_writtenRecords.clear();
    m_state = State::Inactive;
    m_current = 0;
    m_eof = true;
    m_editQuantity.reset();
    notifyReset();
}

int ReceitaDataset::recordCount() {
    if (!active())
        return 0;
    return visibleCount();
}

void ReceitaDataset::moveTo(int row) {
    if (isEmpty())
        return;
    row = std::clamp(row, 0, visibleCount() - 1);
    // Staying on the same row leaves its edit open. On a real move post() must come before
    // m_current changes, because it stores the edit under the row m_current names.
    if (row == m_current)
        return;
    post();
    m_current = row;
    notifyCurrent();
}

// recNo counts from 1. Numbers outside the rows are clamped by moveTo, so 0 goes to the first row.
void ReceitaDataset::setRecNo(int recNo) {
    m_eof = false;
    moveTo(recNo - 1);
}

void ReceitaDataset::first() {
    moveTo(0);
    m_eof = isEmpty();
}

// Stepping past the last row only sets m_eof and leaves the cursor there, so a loop from first()
// until the end still handles the last row.
void ReceitaDataset::next() {
    if (isEmpty() || m_current + 1 >= visibleCount()) {
        m_eof = true;
        return;
    }
    moveTo(m_current + 1);
}

void ReceitaDataset::prior() {
    m_eof = false;
    moveTo(m_current - 1);
}

void ReceitaDataset::last() {
    moveTo(visibleCount() - 1);
}

// Empty both for a NULL and for a row that m_rows cannot give.
std::optional<qint64> ReceitaDataset::rawInteger(qsizetype raw, ReceitaField field) {
    const StoredRow row = m_rows.row(raw);
    if (!row.valid() || row.isNull(m_rows.column(field)))
        return std::nullopt;
    return integerOf(row.cString(m_rows.column(field)));
}

ReceitaDataset::Qtd ReceitaDataset::storedQuantity(qsizetype raw) {
    const auto v = rawInteger(raw, ReceitaField::qtd_prod_receita);
    return v ? Qtd(qint32(*v)) : std::nullopt;
}

// A NULL number becomes an empty Number, which keeps it apart from a number with empty text.
WrittenRecords::Number ReceitaDataset::recordNumber(const StoredRow& row) const {
    const int number = m_rows.column(ReceitaField::num_receita);
    return row.isNull(number) ? WrittenRecords::Number()
                              : WrittenRecords::Number(row.value(number));
}

// The quantity the record is known to hold in the database: the one written since the search, if
// any, else the one searched. If two rows show the same record with 10 and one is written as 7,
// the other gets 7 here too.
ReceitaDataset::Qtd ReceitaDataset::knownQuantity(qsizetype raw) {
    const Qtd searched = storedQuantity(raw);
    if (m_writtenRecords.empty())
        return searched;
    const StoredRow row = m_rows.row(raw);
    if (!row.valid())
        return searched;
    const Qtd* written = m_writtenRecords.find(row.value(m_rows.column(ReceitaField::movment_id)),
                                               recordNumber(row), searched);
    return written ? *written : searched;
}

void ReceitaDataset::recordWritten(qsizetype raw) {
    m_cache.markWritten(raw);
    const StoredRow row = m_rows.row(raw);
    // The searched quantity is part of the key, just as knownQuantity looks it up; the last
    // argument is the new value.
    if (row.valid())
        m_writtenRecords.remember(row.value(m_rows.column(ReceitaField::movment_id)),
                                  recordNumber(row), storedQuantity(raw), currentQuantity(raw));
}

std::vector<bool> ReceitaDataset::amongSiblingRecords(const std::vector<qsizetype>& rows) {
    // Rows of a list the reading did not finish may have siblings that were
    // never read: every statement then names its record's number.
    if (!complete())
        return std::vector<bool>(rows.size(), true);
    return m_siblings.among(m_rows, rows);
}

QByteArrayView ReceitaDataset::rawBytes(qsizetype raw, ReceitaField field) const {
    const StoredRow row = m_rows.row(raw);
    if (!row.valid() || row.isNull(m_rows.column(field)))
        return {};
    return row.value(m_rows.column(field));
}

// Newest first: the open edit, then the posted change, then the stored value. A quantity posted as
// null comes back as a pointer to an empty Qtd, so it still hides the stored one.
ReceitaDataset::Qtd ReceitaDataset::currentQuantity(qsizetype raw) {
    if (m_state == State::Edit && raw == m_cache.rawOf(m_current))
        return m_editQuantity;
    if (const Qtd* posted = m_cache.quantity(raw))
        return *posted;
    return storedQuantity(raw);
}

bool ReceitaDataset::isNull(ReceitaField field) {
    if (isEmpty())
        return true;
    const qsizetype raw = m_cache.rawOf(m_current);
    if (field == ReceitaField::qtd_prod_receita)
        return !currentQuantity(raw).has_value();
    const StoredRow row = m_rows.row(raw);
    return !row.valid() || row.isNull(m_rows.column(field));
}

// A NULL and a stored 0 both give 0; isNull tells them apart.
qint64 ReceitaDataset::asInteger(ReceitaField field) {
    if (isEmpty())
        return 0;
    const qsizetype raw = m_cache.rawOf(m_current);
    if (field == ReceitaField::qtd_prod_receita)
        return currentQuantity(raw).value_or(0);
    return rawInteger(raw, field).value_or(0);
}

QString ReceitaDataset::asText(ReceitaField field) {
    QString out;
    if (!isEmpty())
        appendDisplayText(m_current, field, out);
    return out;
}

RowMark ReceitaDataset::mark(int visibleRow) {
    return m_cache.mark(m_cache.rawOf(visibleRow));
}

// Only three groups can hold an invalid quantity: rows noted during the reading, rows touched in
// m_cache and the row being edited. Say 4 and 9 were noted, 4 was corrected to 2, and 6 was
// changed to -1: the loop stops at 9 and the touched rows bring it down to 6. The result is a
// visible row number, or -1 for none.
int ReceitaDataset::firstInvalidQuantityRow() {
    if (isEmpty())
        return -1;
    const auto invalid = [this](qsizetype raw) {
        if (m_cache.mark(raw) == RowMark::Deleted)
            return false;
        const Qtd q = currentQuantity(raw);
        return !q || *q < 0;
    };
    // Ascending: the first that still fails is the earliest of them.
    qsizetype first = -1;
    for (qsizetype raw : m_rows.nullOrNegative())
        if (invalid(raw)) {
            first = raw;
            break;
        }
    const auto consider = [&](qsizetype raw) {
        // Comparing positions first skips the quantity lookup for rows that could not be the
        // earliest, and makes the order of touched() irrelevant.
        if ((first < 0 || raw < first) && invalid(raw))
            first = raw;
    };
    for (qsizetype raw : m_cache.touched())
        consider(raw);
    // An edit not yet posted is known only to m_editQuantity, so its row is considered separately.
    if (m_state == State::Edit)
        consider(m_cache.rawOf(m_current));
    return first < 0 ? -1 : int(m_cache.visibleOf(first));
}

void ReceitaDataset::appendDisplayText(int visibleRow, ReceitaField field, QString& out) {
    if (!active() || visibleRow < 0 || visibleRow >= visibleCount())
        return;
    appendRawDisplayText(m_cache.rawOf(visibleRow), field, out);
}

void ReceitaDataset::appendRawDisplayText(qsizetype raw, ReceitaField field, QString& out) {
    if (field == ReceitaField::qtd_prod_receita) {
        if (const Qtd q = currentQuantity(raw))
            appendNumber(out, *q);
        return;
    }
    const StoredRow row = m_rows.row(raw);
    if (!row.valid() || row.isNull(m_rows.column(field)))
        return;
    const char* text = row.cString(m_rows.column(field));
    const FieldDef& def = fieldDef(field);
    switch (def.kind) {
    case FieldKind::Text: {
        // The field's width of it, and a cell shows no further than a 0x00:
        // what follows is kept for finding the record, never shown.
        const QByteArrayView value = row.value(m_rows.column(field));
        // Counted in bytes: with a width of 5, "ABCDEFG" shows "ABCDE", and "AB", 0x00, "CD" shows
        // "AB".
        const size_t width = std::min(size_t(value.size()), size_t(def.width));
        const void* stop = std::memchr(text, 0, width);
        ansi::appendTo(
            out,
            std::string_view(text, stop ? size_t(static_cast<const char*>(stop) - text) : width));
        break;
    }
    case FieldKind::Int32:
    case FieldKind::Int64:
        appendNumber(out, integerOf(text));
        break;
    case FieldKind::DateTime:
        appendDay(out, text);
        break;
    }
}

void ReceitaDataset::edit() {
    if (m_state == State::Edit)
        return;
    if (isEmpty()) {
        // An empty dataset can only be edited by adding a row, which is refused.
        insert();
        return;
    }
    // Must be read before the state changes: in Edit, currentQuantity would return m_editQuantity
    // itself, left over from an earlier edit.
    m_editQuantity = currentQuantity(m_cache.rawOf(m_current));
    m_state = State::Edit;
    notifyRow(m_current);
    notifyState();
}

// Moves the edit into m_cache only; nothing is sent to the database until applyUpdates. Outside
// Edit it does nothing, so callers need not check.
void ReceitaDataset::post() {
    if (m_state != State::Edit)
        return;
    m_cache.post(m_cache.rawOf(m_current), m_editQuantity);
    m_state = State::Browse;
    notifyRow(m_current);
    notifyState();
}

// Gives up the open edit only. A change posted earlier for this row stays and shows again.
void ReceitaDataset::cancel() {
    if (m_state != State::Edit)
        return;
    m_state = State::Browse;
    m_editQuantity.reset();
    notifyRow(m_current);
    notifyState();
}

void ReceitaDataset::setFieldText(ReceitaField field, const QByteArray& text) {
    if (fieldDef(field).readOnly || field != ReceitaField::qtd_prod_receita)
        throw AppError(QStringLiteral("Field '%1' cannot be modified").arg(fieldDef(field).name));
    edit();
    // A handler takes over the whole conversion and finds the row already in Edit. It has to store
    // the result itself, for instance through setQuantity.
    if (onQuantitySetText) {
        onQuantitySetText(text);
        return;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    // Empty text is valid and means a null quantity. Text that is no integer throws, leaving the
    // row in Edit with the quantity it had.
    if (!text.isEmpty() && !ok)
        throw ConvertError(
            QStringLiteral("'%1' is not a valid integer value").arg(ansi::toQString(text)));
    setQuantity(text.isEmpty() ? Qtd() : Qtd(value));
}

void ReceitaDataset::setQuantity(Qtd value) {
    edit();
    m_editQuantity = value;
    notifyRow(m_current);
}

// On an open dataset this ends in an exception, which also reaches those who call edit() or
// setQuantity() on an empty one.
void ReceitaDataset::insert() {
    if (!active())
        return;
    post();
    if (beforeInsert)
        beforeInsert();
    // Rows are never added, whatever the handler did.
    throw SilentAbort{};
}

void ReceitaDataset::deleteRecord() {
    if (isEmpty())
        return;
    post();
    // Kept because m_current may change before the signals. Deleting the last of five rows emits
    // rowRemoved(4) and then currentMoved(3); deleting an earlier one leaves m_current as it is,
    // now naming the row that followed.
    const int row = m_current;
    m_cache.markDeleted(m_cache.rawOf(row));
    if (m_current >= visibleCount())
        m_current = std::max(0, visibleCount() - 1);
    m_eof = isEmpty();
    if (m_disabled > 0) {
        m_resetWhileDisabled = true;
        return;
    }
    emit rowRemoved(row);
    emit currentMoved(m_current);
}

void ReceitaDataset::enableControls() {
    // Disabling nests: only the call that brings the count to zero goes on, and a surplus call
    // does nothing.
    if (m_disabled == 0 || --m_disabled > 0)
        return;
    // Only what was held back is shown again: a repaint of the whole grid
    // for nothing would be the most of what follows a write.
    if (m_resetWhileDisabled) {
        m_resetWhileDisabled = false;
        // A reset makes the views read everything anew, so a pending refresh is covered by it.
        m_changedWhileDisabled = false;
        emit reset();
    } else if (std::exchange(m_changedWhileDisabled, false)) {
        emit refreshed();
    }
    // Sent even when nothing was held back, since notifyCurrent keeps no note of moves made while
    // disabled.
    emit currentMoved(m_current);
    emit stateChanged();
}

void ReceitaDataset::applyUpdates(UpdateSql& update, const UpdateSql::Lookup& extraValues,
                                  CorrectionJournal* journal) {
    if (!active())
        return;
    // The connection carries the reading's rows: a statement sent now would
    // be a second one on it.
    if (m_readingOpen)
        throw AppError(QStringLiteral("A pesquisa ainda está lendo as linhas. Espere o fim da "
                                      "leitura ou interrompa-a com Esc."));
    // Puts an edit still open into m_cache first, so that it is among the pending rows.
    post();
    const std::vector<qsizetype> pending = m_cache.pending();
    if (!pending.empty()) {
        // One busy pointer over all the statements rather than one per statement.
        BusyCursor busy;
        // A connection the server dropped is opened again with the stored parameters.
        m_connection->reconnectIfLost();
        ReceitaWriter(*this, m_connection->transacao(), update, extraValues, journal)
            .write(pending);
    }
    if (m_disabled == 0)
        emit refreshed();
}

bool ReceitaDataset::fieldValue(int visibleRow, QByteArrayView name, UpdateSql::Value& out) {
    if (!active() || visibleRow < 0 || visibleRow >= visibleCount())
        return false;
    return rowValue(m_cache.rawOf(visibleRow), name, out);
}

// Gives a statement the value of a field by name. True means the field can be used, even if its
// value is NULL and out stays empty; false means an unknown name or a date.
bool ReceitaDataset::rowValue(qsizetype raw, QByteArrayView name, UpdateSql::Value& out) {
    // The names measured once: a statement asks for several at every row.
    static const auto names = [] {
        std::array<QByteArrayView, kReceitaFieldCount> n;
        for (int f = 0; f < kReceitaFieldCount; ++f)
            n[size_t(f)] = QByteArrayView(kReceitaFields[size_t(f)].name);
        return n;
    }();
    for (int f = 0; f < kReceitaFieldCount; ++f) {
        const FieldDef& def = kReceitaFields[size_t(f)];
        if (name != names[size_t(f)])
            continue;
        const auto field = ReceitaField(f);
        out = {};
        switch (def.kind) {
        case FieldKind::Text: {
            // The whole text the server sent, 0x00 bytes included, not the
            // part the field shows: it is compared with the record's own.
            const StoredRow row = m_rows.row(raw);
            if (row.valid() && !row.isNull(m_rows.column(field)))
                out.text = row.value(m_rows.column(field));
            return true;
        }
        case FieldKind::Int32:
        case FieldKind::Int64:
            if (field == ReceitaField::qtd_prod_receita) {
                // The quantity comes from the edit layers, not the stored row, so the statement
                // gets the changed value.
                const Qtd q = currentQuantity(raw);
                out.number = q ? std::optional<qint64>(*q) : std::nullopt;
            } else {
                out.number = rawInteger(raw, field);
            }
            out.quoted = def.kind == FieldKind::Int64;
            return true;
        case FieldKind::DateTime:
            return false;
        }
    }
    return false;
}

// Needs no flag for later: enableControls emits currentMoved in either case.
void ReceitaDataset::notifyCurrent() {
    if (m_disabled == 0)
        emit currentMoved(m_current);
}

// While disabled, the row number is dropped and one flag stands for all changes, answered later by
// a single refreshed().
void ReceitaDataset::notifyRow(int row) {
    if (m_disabled == 0)
        emit rowChanged(row);
    else
        m_changedWhileDisabled = true;
}

void ReceitaDataset::notifyState() {
    if (m_disabled == 0)
        emit stateChanged();
    else
        m_changedWhileDisabled = true;
}

void ReceitaDataset::notifyReset() {
    if (m_disabled > 0) {
        // Outranks m_changedWhileDisabled: enableControls then emits reset() instead of
        // refreshed().
        m_resetWhileDisabled = true;
        return;
    }
    emit reset();
}
