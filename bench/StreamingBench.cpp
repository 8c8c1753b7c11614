/*
 * Measures the program's streamed search: how soon the first screen appears, what the whole search
 * costs, how long the window's thread stalls and how fast a stop takes effect. runStreaming keeps
 * one window and two bare connections on the same database; each repeat runs the floors and the
 * program in turn, then a watched search and a stop. Child processes supply the memory figures
 * afterwards. The values gather in Spreads and are printed as medians with their range.
 */
#include "bench/StreamingBench.h"

#include "bench/Measure.h"
#include "bench/MemoryProbe.h"
#include "bench/RawDb.h"
#include "bench/WindowBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace bench {

namespace {
// The bare client's first row with mysql_use_result; the rest of the result
// is read outside the time.
double floorFirstRow(RawDb& db, const QByteArray& statement) {
    const auto start = Clock::now();
    if (mysql_real_query(db.handle(), statement.constData(), statement.size()) != 0)
        return -1;
    MYSQL_RES* result = mysql_use_result(db.handle());
    // Failure and an empty result both give -1, so the caller must drop the value before computing
    // with it.
    if (!result)
        return -1;
    const bool row = mysql_fetch_row(result) != nullptr;
    const double ms = msSince(start);
    // Freeing an unbuffered result reads the rows still to come, without which the connection
    // would refuse the next statement.
    mysql_free_result(result);
    return row ? ms : -1;
}

// Freeing the rows is part of the measured time. The body has no failing path because store ends
// the process on error.
Timing floorStore(RawDb& db, const QByteArray& statement) {
    return measure([&] {
        MYSQL_RES* result = db.store(statement);
        mysql_free_result(result);
        return true;
    });
}

struct Spreads {
    QList<double> values;
    void add(double v) { values.append(v); }
    double med() const { return values.isEmpty() ? -1 : median(values); }
    double low() const {
        return values.isEmpty() ? -1 : *std::min_element(values.begin(), values.end());
    }
    double high() const {
        return values.isEmpty() ? -1 : *std::max_element(values.begin(), values.end());
    }
};

// A series without values prints -1 for the median and both ends.
void print(const char* what, const Spreads& s, const char* unit) {
    std::printf("  %-58s %9.3f %s (%.3f-%.3f)\n", what, s.med(), unit, s.low(), s.high());
}
} // namespace

int runStreaming(const Config& config, BenchBoxes& boxes, qint64 rows) {
    QTemporaryDir dir;
    const QByteArray database = Config::database(rows);
    WindowBench window(config, boxes, database, dir.path());
    RawDb db(config, database);
    // A connection of its own, so that stopLatency can look at the server while the window's
    // statement is under way.
    RawDb watcher(config, database);
    const QByteArray statement = window.boundStatement();
    floorStore(db, statement); // warms the server

    Spreads firstScreen, firstVsStore, firstVsUse, cpuRatio, stall, stop;
    const int repeats = config.searchRepeats(rows);
    for (int i = 0; i < repeats; ++i) {
        // The floors, then the program, the order turning at each repeat.
        Timing store;
        double firstRow = -1;
        const auto floors = [&] {
            store = floorStore(db, statement);
            firstRow = floorFirstRow(db, statement);
        };
        // Odd repeats run the floors first, even ones the program first, so neither side regularly
        // gets the server the other has just warmed.
        if (i % 2)
            floors();
        const WindowBench::Streamed s = window.searchStreamed(false);
        if (i % 2 == 0)
            floors();
        if (!s.ok || !store.ok() || firstRow < 0) {
            std::fprintf(stderr, "acerto-bench: streamed search %d failed\n", i + 1);
            // Skips the stop test of this repeat too, so the series stay free of half-measured
            // repeats.
            continue;
        }
        // Searches again for the stall alone; the times above come from the unwatched run and do
        // not carry the cost of watching.
        const WindowBench::Streamed watched = window.searchStreamed(true);
        firstScreen.add(s.firstScreenMs);
        // A first screen at 30 ms against a store of 400 ms gives 0.075, within the goal of 0.1;
        // against a first row at 5 ms the next line adds 25 ms.
        firstVsStore.add(s.firstScreenMs / store.ms);
        firstVsUse.add(s.firstScreenMs - firstRow);
        cpuRatio.add(s.wholeCpuMs / store.cpuMs);
        if (watched.ok)
            stall.add(watched.longestStallMs);
        std::fprintf(stderr,
                     "  streamed %d: first screen %.1f ms (store %.1f ms, use first row %.1f ms); "
                     "whole %.1f ms cpu %.1f (store cpu %.1f); longest stall %.1f ms; %d rows\n",
                     i + 1, s.firstScreenMs, store.ms, firstRow, s.wholeMs, s.wholeCpuMs,
                     store.cpuMs, watched.longestStallMs, window.rows());
        const double ms = window.stopLatency(watcher);
        if (ms >= 0)
            stop.add(ms);
        std::fprintf(stderr, "  stop %d: %.1f ms from Escape to the statement gone\n", i + 1, ms);
    }
    // Peak memory of fresh processes: the program by F3 and the bare store.
    Spreads memory;
    // At most three pairs, since each repeat starts two processes that load the whole result.
    for (int i = 0; i < std::min(repeats, 3); ++i) {
        const MemoryFigures a = probeApp(config, rows);
        const MemoryFigures f = probeStore(config, rows, statement);
        // The program's peak is set against what the floor still holds after its search: growth of
        // 45 MiB over 50 MiB gives 0.9. The test before it rules out a divisor of zero or less.
        if (a.ok && f.ok && f.current > f.idle)
            memory.add(double(a.peak - a.idle) / double(f.current - f.idle));
    }
    std::printf("streamed search over %lld rows (%s), median (smallest-largest) of %d:\n",
                (long long)rows, mysql_get_ssl_cipher(db.handle()) ? "TLS" : "in clear", repeats);
    print("first screen painted, from F3", firstScreen, "ms");
    print("first screen / bare mysql_store_result (goal <= 0.1)", firstVsStore, "");
    print("first screen - bare mysql_use_result first row (<= 100)", firstVsUse, "ms");
    print("whole search client CPU / bare store (goal <= 1.02)", cpuRatio, "");
    print("peak memory above idle / bare store (goal <= 1.0)", memory, "");
    print("longest stall of the window's thread (goal <= 50)", stall, "ms");
    print("stop: Escape to statement gone from PROCESSLIST (<= 1000)", stop, "ms");
    return 0;
}

} // namespace bench
