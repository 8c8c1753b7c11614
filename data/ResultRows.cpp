#include "data/ResultRows.h"

#include "data/DbConnection.h"
#include "data/Errors.h"
#include "data/IntegerText.h"
#include "data/MysqlClient.h"

#ifdef _WIN32
#include <QLibrary>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

namespace {
const char* kindName(FieldKind kind) {
    switch (kind) {
    case FieldKind::Text:
        return "String";
    case FieldKind::Int32:
        return "Integer";
    case FieldKind::Int64:
        return "LargeInt";
    case FieldKind::DateTime:
        return "DateTime";
    }
    return "Unknown";
}

constexpr unsigned kBinaryCharset = 63;

// The kind a column delivers and the name reported for it.
struct ColumnKind {
    bool text = false, whole = false, dateTime = false;
    const char* name = "Unknown";
};

ColumnKind columnKind(const MYSQL_FIELD& f) {
    ColumnKind k;
    switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_YEAR:
        k.whole = true;
        k.name = "Integer";
        break;
    case MYSQL_TYPE_LONGLONG:
        k.whole = true;
        k.name = "LargeInt";
        break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        k.whole = f.decimals == 0;
        k.name = k.whole ? "LargeInt" : "BCD";
        break;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        k.name = "Float";
        break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        k.dateTime = true;
        k.name = "Date";
        break;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        k.dateTime = true;
        k.name = "DateTime";
        break;
    case MYSQL_TYPE_TIME:
        k.name = "Time";
        break;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
        k.text = f.charsetnr != kBinaryCharset;
        k.name = k.text ? "String" : "Bytes";
        break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        k.text = f.charsetnr != kBinaryCharset;
        k.name = k.text ? "Memo" : "Blob";
        break;
    default:
        break;
    }
    return k;
}

bool fits(FieldKind kind, const ColumnKind& c) {
    switch (kind) {
    case FieldKind::Text:
        return c.text;
    case FieldKind::Int32:
    case FieldKind::Int64:
        return c.whole;
    case FieldKind::DateTime:
        return c.dateTime;
    }
    return false;
}

// Whether a whole-number column can hold a value that `kind` cannot; only
// such columns have their values checked.
bool mayExceed(FieldKind kind, const MYSQL_FIELD& f) {
    const bool isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
    switch (f.type) {
    case MYSQL_TYPE_LONG:
        return kind == FieldKind::Int32 && isUnsigned;
    case MYSQL_TYPE_LONGLONG:
        return kind == FieldKind::Int32 || isUnsigned;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: {
        // The declared width counts the digits and, when signed, the sign.
        const unsigned long digits = f.length - (isUnsigned ? 0 : 1);
        return digits > (kind == FieldKind::Int32 ? 9u : 18u);
    }
    default:
        return false;
    }
}

// Whether the longest value read is too short to be out of `kind`'s range:
// nine characters for a 32-bit field, eighteen for a 64-bit one, a sign
// included.
bool provenShort(FieldKind kind, unsigned long longest) {
    return longest <= (kind == FieldKind::Int32 ? 9u : 18u);
}

bool holds(FieldKind kind, const char* text) {
    const std::optional<qint64> v = plainInteger(text);
    if (!v)
        return false;
    return kind != FieldKind::Int32 ||
           (*v >= std::numeric_limits<qint32>::min() && *v <= std::numeric_limits<qint32>::max());
}

// Rows are copied into blocks of this size; a longer row gets a block of its own.
constexpr size_t kBlockBytes = size_t(1) << 20;
// The first batch is a screen of the grid and a little more; each next one
// larger, up to the last size, or whatever came when a batch has waited long.
constexpr size_t kFirstBatch = 40;
constexpr size_t kLastBatch = size_t(1) << 16;
constexpr auto kBatchWait = std::chrono::milliseconds(100);

// The last eight bytes and the length: the digits of an id that differ from
// row to row are its last ones. Read without a call for any length.
inline quint32 keyOfBytes(const char* data, size_t size) {
    quint64 word = 0;
    if (size >= 8) {
        std::memcpy(&word, data + size - 8, 8);
    } else if (size >= 4) {
        quint32 head, tail;
        std::memcpy(&head, data, 4);
        std::memcpy(&tail, data + size - 4, 4);
        word = head | quint64(tail) << 32;
    } else {
        for (size_t i = 0; i < size; ++i)
            word |= quint64(uchar(data[i])) << (8 * i);
    }
    const quint64 mixed = (word ^ (quint64(size) << 56)) * 0x9e3779b97f4a7c15ull;
    return quint32(mixed >> 32);
}

constexpr quint32 kNullKey = 0x9e3779b9u;

// Rows handed from the reading thread to the index.
struct Batch {
    std::vector<const char*> rows;
    std::vector<quint32> keys;
    std::vector<qsizetype> nullOrNegative; // positions among all the rows read
};

// Cuts the connection under a reading that cannot be stopped otherwise: its
// read fails at once and the server, whose next write fails, ends the
// statement.
void cutSocket(my_socket socket) {
#ifdef _WIN32
    using Shutdown = int(__stdcall*)(quintptr, int);
    static const auto shutdownFn =
        reinterpret_cast<Shutdown>(QLibrary::resolve(QStringLiteral("ws2_32"), "shutdown"));
    if (shutdownFn)
        shutdownFn(quintptr(socket), 2); // SD_BOTH
#else
    ::shutdown(int(socket), SHUT_RDWR);
#endif
}
} // namespace

struct ResultRows::Reading {
    // Fixed before the thread starts.
    DbTransaction* tx = nullptr;
    QByteArray sql;
    DbTransaction::Params params;
    unsigned long session = 0;
    my_socket socket = 0;
    bool haveSocket = false;
    std::function<void()> arrived;
    std::optional<ReceitaField> noted, keyed;

    // The reading thread's own until it ends.
    struct Wide {
        ReceitaField field;
        int column;
        unsigned long longest = 0; // of the batch
    };
    std::vector<std::unique_ptr<char[]>> blocks;
    char* free = nullptr; // the unused end of the last block
    size_t left = 0;
    std::vector<Wide> wide;
    unsigned fieldCount = 0;
    qsizetype count = 0;

    // Set before `bound` is, read after it.
    int lengthAt = -1;
    std::array<int, kReceitaFieldCount> columns{};

    // Shared, under the mutex.
    std::mutex mutex;
    std::condition_variable stopperDone;
    std::vector<Batch> batches;
    bool bound = false;
    bool called = false; // `arrived` called since the last take
    bool done = false;
    bool killSent = false, stopperEnded = false;
    ReadingEnd end;

    std::atomic<bool> stopping{false};
    std::thread thread, stopper;

    void run();
    void bind(MYSQL_RES* result);
    char* allocate(size_t bytes);
    // Reads every row; true when rows were dropped after a stop.
    bool copyRows(MYSQL_RES* result);
    void check(const Batch& batch);
    void hand(Batch& batch);
    void stopOnServer();
    void settleStop();
};

ResultRows::ResultRows() = default;

ResultRows::~ResultRows() {
    clear();
    waitForFreeing();
}

void ResultRows::waitForFreeing() {
    if (m_freeing.joinable())
        m_freeing.join();
}

void ResultRows::clear() {
    if (m_reading) {
        stop();
        finish();
    }
    if (!m_blocks.empty() || !m_rows.empty()) {
        waitForFreeing();
        try {
            m_freeing =
                std::thread([blocks = std::move(m_blocks), rows = std::move(m_rows)]() mutable {
                    std::vector<std::unique_ptr<char[]>>().swap(blocks);
                    std::vector<const char*>().swap(rows);
                });
        } catch (const std::system_error&) {
            // Freed here when no thread can be started.
        }
    }
    m_blocks.clear();
    m_rows.clear();
    std::vector<qsizetype>().swap(m_nullOrNegative);
    std::vector<quint32>().swap(m_keys);
    m_end = {};
}

void ResultRows::read(DbTransaction& tx, const QByteArray& sql) {
    start(tx, sql, {}, {});
    finish();
    if (m_end.kind != ReadingEnd::Kind::Complete) {
        const ReadingEnd end = m_end;
        clear();
        throw DatabaseError(end.message, end.code);
    }
}

void ResultRows::start(DbTransaction& tx, const QByteArray& sql,
                       const DbTransaction::Params& params, std::function<void()> arrived) {
    clear();
    auto r = std::make_unique<Reading>();
    r->tx = &tx;
    r->sql = sql;
    r->params = params;
    r->session = sessionId(tx);
    const MysqlClient& api = mysqlClient();
    if (tx.handle() && api.get_socket) {
        r->socket = api.get_socket(tx.handle());
        r->haveSocket = true;
    }
    r->arrived = std::move(arrived);
    r->noted = m_noted;
    r->keyed = m_keyed;
    m_end.kind = ReadingEnd::Kind::Running;
    Reading* raw = r.get();
    try {
        r->thread = std::thread([raw] { raw->run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the rows are read here, at once.
        raw->run();
    }
    m_reading = std::move(r);
}

qsizetype ResultRows::take() {
    if (!m_reading)
        return 0;
    Reading& r = *m_reading;
    std::vector<Batch> got;
    bool done;
    {
        std::lock_guard lock(r.mutex);
        got.swap(r.batches);
        r.called = false;
        if (r.bound && !m_end.bound) {
            m_end.bound = true;
            m_lengthAt = r.lengthAt;
            m_columns = r.columns;
        }
        done = r.done;
        if (done) {
            const bool bound = m_end.bound;
            m_end = r.end;
            m_end.bound = bound;
        }
    }
    qsizetype added = 0;
    for (Batch& b : got) {
        m_rows.insert(m_rows.end(), b.rows.begin(), b.rows.end());
        m_keys.insert(m_keys.end(), b.keys.begin(), b.keys.end());
        m_nullOrNegative.insert(m_nullOrNegative.end(), b.nullOrNegative.begin(),
                                b.nullOrNegative.end());
        added += qsizetype(b.rows.size());
    }
    if (done) {
        join();
        for (auto& block : r.blocks)
            m_blocks.push_back(std::move(block));
        m_reading.reset();
    }
    return added;
}

void ResultRows::join() {
    if (m_reading->thread.joinable())
        m_reading->thread.join();
    if (m_reading->stopper.joinable())
        m_reading->stopper.join();
}

void ResultRows::finish() {
    if (!m_reading)
        return;
    if (m_reading->thread.joinable())
        m_reading->thread.join();
    take();
}

void ResultRows::stop() {
    if (!m_reading || m_reading->stopping.exchange(true))
        return;
    Reading* raw = m_reading.get();
    try {
        raw->stopper = std::thread([raw] { raw->stopOnServer(); });
    } catch (const std::system_error&) {
        raw->stopOnServer();
    }
}

void ResultRows::Reading::stopOnServer() {
    const bool sent = killQuery(params, session);
    if (!sent && haveSocket)
        cutSocket(socket);
    std::lock_guard lock(mutex);
    killSent = sent;
    stopperEnded = true;
    stopperDone.notify_all();
}

void ResultRows::Reading::settleStop() {
    std::unique_lock lock(mutex);
    stopperDone.wait(lock, [this] { return stopperEnded; });
    if (!killSent || !tx->connected())
        return;
    lock.unlock();
    // A stop that reached the session after its statement had ended may be
    // held by the server for the session's next statement: this one takes
    // it, not the operator's next search or writing.
    static constexpr char kNothing[] = "DO 0";
    const MysqlClient& api = mysqlClient();
    if (api.real_query(tx->handle(), kNothing, sizeof kNothing - 1) != 0 &&
        isConnectionLost(api.errno_(tx->handle())))
        tx->close();
}

void ResultRows::Reading::run() {
    ReadingEnd e;
    MYSQL_RES* result = nullptr;
    const MysqlClient& api = mysqlClient();
    bool dropped = false;
    bool endedOnItsOwn = false;
    try {
        try {
            result = tx->useQuery(sql);
            bind(result);
            {
                std::lock_guard lock(mutex);
                bound = true;
            }
            dropped = copyRows(result);
            // Rows the server had not sent yet are skipped when the result goes.
            api.free_result(std::exchange(result, nullptr));
            tx->checkReading();
        } catch (...) {
            if (result) {
                // The statement goes on on the server: it is ended there rather
                // than read to its end.
                const bool own = !stopping.exchange(true);
                if (own)
                    stopOnServer();
                api.free_result(result);
                if (tx->connected() && isConnectionLost(api.errno_(tx->handle())))
                    tx->close();
                // Stopped here, not by the operator: the end stays a failure,
                // and a stop asked for later finds the statement ended.
                if (own) {
                    settleStop();
                    endedOnItsOwn = true;
                }
            }
            throw;
        }
    } catch (const DatabaseError& err) {
        e.kind = ReadingEnd::Kind::Failed;
        e.message = err.message();
        e.code = err.serverErrno();
    } catch (const AppError& err) {
        e.kind = ReadingEnd::Kind::Failed;
        e.message = err.message();
    } catch (const std::bad_alloc&) {
        e.kind = ReadingEnd::Kind::Failed;
        e.message = QStringLiteral("Memória insuficiente para guardar as linhas da pesquisa.");
    }
    if (stopping && !endedOnItsOwn) {
        settleStop();
        if (e.kind == ReadingEnd::Kind::Failed || dropped)
            e = {ReadingEnd::Kind::Stopped, {}, 0, false};
    }
    std::function<void()> call;
    {
        std::lock_guard lock(mutex);
        end = e;
        done = true;
        if (!called) {
            called = true;
            call = arrived;
        }
    }
    if (call)
        call();
}

void ResultRows::Reading::bind(MYSQL_RES* result) {
    const MysqlClient& api = mysqlClient();
    const unsigned n = api.num_fields(result);
    fieldCount = n;
    lengthAt = -1;
    std::vector<MYSQL_FIELD*> fields;
    api.field_seek(result, 0);
    for (unsigned i = 0; i < n; ++i)
        fields.push_back(api.fetch_field(result));
    for (int f = 0; f < kReceitaFieldCount; ++f) {
        const FieldDef& def = kReceitaFields[size_t(f)];
        const QByteArray name(def.name);
        int found = -1;
        for (unsigned i = 0; i < n && found < 0; ++i)
            if (fields[i] && name.compare(fields[i]->name, Qt::CaseInsensitive) == 0)
                found = int(i);
        if (found < 0)
            throw DatabaseError(QStringLiteral("QReceita: Field '%1' not found").arg(def.name));
        const MYSQL_FIELD& column = *fields[size_t(found)];
        const ColumnKind kind = columnKind(column);
        if (!fits(def.kind, kind))
            throw DatabaseError(
                QStringLiteral("QReceita: Type mismatch for field '%1', expecting: %2 actual: %3")
                    .arg(def.name, kindName(def.kind), kind.name));
        // Character widths: the connection speaks a single-byte character set.
        if (def.kind == FieldKind::Text && column.length < unsigned(def.width))
            throw DatabaseError(
                QStringLiteral("QReceita: Size mismatch for field '%1', expecting: %2 actual: %3")
                    .arg(def.name)
                    .arg(def.width)
                    .arg(column.length));
        columns[size_t(f)] = found;
        if (ReceitaField(f) == ReceitaField::num_receita)
            lengthAt = found;
        if (kind.whole && mayExceed(def.kind, column))
            wide.push_back({ReceitaField(f), found});
    }
}

char* ResultRows::Reading::allocate(size_t bytes) {
    bytes = (bytes + 3) & ~size_t(3); // the offsets stay aligned
    if (bytes > left) {
        const size_t size = std::max(bytes, kBlockBytes);
        blocks.push_back(std::unique_ptr<char[]>(new char[size]));
        free = blocks.back().get();
        left = size;
    }
    char* at = free;
    free += bytes;
    left -= bytes;
    return at;
}

quint32 ResultRows::keyOf(QByteArrayView value) {
    return value.isNull() ? kNullKey : keyOfBytes(value.data(), size_t(value.size()));
}

void ResultRows::Reading::check(const Batch& batch) {
    for (Wide& w : wide) {
        const FieldKind kind = fieldDef(w.field).kind;
        const bool isShort = provenShort(kind, w.longest);
        w.longest = 0;
        if (isShort)
            continue;
        // A value the field cannot hold would wrap.
        for (const char* at : batch.rows) {
            const char* text = StoredRow(at, lengthAt).cString(w.column);
            if (text && !holds(kind, text))
                throw DatabaseError(
                    QStringLiteral("QReceita: Value %1 of field '%2' is out of range")
                        .arg(QString::fromLatin1(text), fieldDef(w.field).name));
        }
    }
}

void ResultRows::Reading::hand(Batch& batch) {
    check(batch);
    bool call = false;
    {
        std::lock_guard lock(mutex);
        batches.push_back(std::move(batch));
        call = !called && arrived;
        called = true;
    }
    batch = Batch();
    if (call)
        arrived();
}

bool ResultRows::Reading::copyRows(MYSQL_RES* result) {
    const MysqlClient& api = mysqlClient();
    const auto fetchRow = api.fetch_row;
    const auto fetchLengths = api.fetch_lengths;
    const unsigned n = fieldCount;
    // Before the row the prescription number's length, then an offset per value.
    const size_t offsetBytes = size_t(n) * sizeof(quint32);
    const size_t header = sizeof(quint32) + offsetBytes;
    const int noted = this->noted ? columns[size_t(*this->noted)] : -1;
    const int keyed = this->keyed ? columns[size_t(*this->keyed)] : -1;
    const int lengthAt = this->lengthAt;
    Batch batch;
    size_t limit = kFirstBatch;
    auto handedAt = std::chrono::steady_clock::now();
    bool dropped = false;
    // This loop is most of a search's own work: it runs once per row, so it
    // keeps to one pass over the values and to locals.
    while (MYSQL_ROW row = fetchRow(result)) {
        // After a stop the rows that still come are read, not kept, so that
        // the connection ends its result cleanly.
        if (stopping.load(std::memory_order_relaxed)) {
            dropped = true;
            continue;
        }
        const unsigned long* lengths = fetchLengths(result);
        // The library hands a row's values out one after another in its own
        // buffer: they are copied with one move, from the first value to the
        // end of the last, and terminated in the copy.
        unsigned firstAt = 0, lastAt = n;
        while (firstAt < n && !row[firstAt])
            ++firstAt;
        while (lastAt > firstAt && !row[lastAt - 1])
            --lastAt;
        char* out = nullptr;
        if (firstAt < n) {
            const char* first = row[firstAt];
            const char* end = row[lastAt - 1] + lengths[lastAt - 1];
            if (end >= first) {
                const size_t span = size_t(end - first) + 1;
                // The block's room taken here without a call, as allocate() does.
                const size_t bytes = (header + span + 3) & ~size_t(3);
                char* at;
                if (bytes <= left) {
                    at = free;
                    free += bytes;
                    left -= bytes;
                } else {
                    at = allocate(bytes);
                }
                out = at + sizeof(quint32);
                char* data = out + offsetBytes;
                std::memcpy(data, first, span - 1);
                auto* offsets = reinterpret_cast<quint32*>(out);
                const char* reached = first;
                bool ordered = true;
                for (unsigned i = 0; i < n; ++i) {
                    const char* value = row[i];
                    if (!value) {
                        offsets[i] = 0;
                        continue;
                    }
                    const size_t length = lengths[i];
                    if (value < reached || value + length > end) {
                        ordered = false;
                        break;
                    }
                    reached = value + length;
                    const size_t from = size_t(value - first);
                    offsets[i] = quint32(offsetBytes + from);
                    data[from + length] = '\0';
                }
                // Values out of order, which the library does not hand out,
                // are copied one by one instead; the bytes taken stay unused.
                if (!ordered)
                    out = nullptr;
            }
        }
        if (!out) {
            size_t span = 0;
            for (unsigned i = 0; i < n; ++i)
                span += row[i] ? lengths[i] + 1 : 0;
            out = allocate(header + span) + sizeof(quint32);
            auto* offsets = reinterpret_cast<quint32*>(out);
            char* data = out + offsetBytes;
            for (unsigned i = 0; i < n; ++i) {
                if (!row[i]) {
                    offsets[i] = 0;
                    continue;
                }
                std::memcpy(data, row[i], lengths[i]);
                data[lengths[i]] = '\0';
                offsets[i] = quint32(data - out);
                data += lengths[i] + 1;
            }
        }
        const quint32 kept = lengthAt >= 0 ? quint32(lengths[lengthAt]) : 0;
        std::memcpy(out - sizeof kept, &kept, sizeof kept);
        for (Wide& w : wide)
            w.longest = std::max(w.longest, lengths[w.column]);
        if (noted >= 0 && (!row[noted] || row[noted][0] == '-'))
            batch.nullOrNegative.push_back(count);
        // The key's column is a number: its length is where its value ends,
        // as StoredRow::value() reads it.
        if (keyed >= 0)
            batch.keys.push_back(row[keyed] ? keyOfBytes(row[keyed], lengths[keyed]) : kNullKey);
        batch.rows.push_back(out);
        ++count;
        const size_t inBatch = batch.rows.size();
        if (inBatch >= limit ||
            ((inBatch & 255) == 0 && std::chrono::steady_clock::now() - handedAt >= kBatchWait)) {
            hand(batch);
            batch.rows.reserve(std::min(limit * 4, kLastBatch));
            limit = std::min(limit * 4, kLastBatch);
            handedAt = std::chrono::steady_clock::now();
        }
    }
    if (!batch.rows.empty())
        hand(batch);
    return dropped;
}
