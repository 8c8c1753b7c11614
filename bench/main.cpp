// acerto-bench: the window's search, memory, repaint, apply pass and writing
// at N rows, each against its floor measured in the same run. Prints; the
// exit code does not depend on the timings.
#include "bench/BenchBoxes.h"
#include "bench/BenchConfig.h"
#include "bench/Measure.h"
#include "bench/MemoryProbe.h"
#include "bench/RawDb.h"
#include "bench/Report.h"
#include "bench/WindowBench.h"
#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstring>

using namespace bench;

namespace {

Timing floorSearch(RawDb& db, const QByteArray& statement, qint64& rows) {
    return measure([&] {
        MYSQL_RES* result = db.store(statement);
        rows = qint64(mysql_num_rows(result));
        mysql_free_result(result);
        return true;
    });
}

// The search against the bare library, alternating which goes first so that
// neither always meets the server's caches warmer.
void measureSearch(const Config& config, WindowBench& window, RawDb& db, SizeResult& r) {
    const QByteArray statement = window.boundStatement();
    qint64 floorRows = 0;
    floorSearch(db, statement, floorRows); // warms the server
    r.searchRepeats = config.searchRepeats(r.rows);
    for (int i = 0; i < r.searchRepeats; ++i) {
        if (i % 2)
            r.searchFloor.add(floorSearch(db, statement, floorRows));
        r.search.add(window.search());
        if (i % 2 == 0)
            r.searchFloor.add(floorSearch(db, statement, floorRows));
        std::fprintf(stderr, "  search %d: acerto %.1f ms, floor %.1f ms\n", i + 1,
                     r.search.ms.last(), r.searchFloor.ms.last());
    }
    if (window.rows() != r.rows || floorRows != r.rows)
        std::fprintf(stderr,
                     "acerto-bench: the search gave %d rows, the floor %lld; %lld expected\n",
                     window.rows(), (long long)floorRows, (long long)r.rows);
}

double measurePass(const Config& config, WindowBench& window, qint64 rows) {
    QList<double> times;
    for (int i = 0; i < config.repeats; ++i) {
        const double ms = window.applyPass();
        if (ms < 0)
            return -1;
        times.append(ms);
        std::fprintf(stderr, "  apply pass %d: %.1f ms (%.3f us per row)\n", i + 1, ms,
                     ms * 1000 / double(rows));
    }
    return median(times);
}

// Rounds of writing alternate between the program and the floor; every
// round gives the rows a value they did not hold, so each statement changes
// its row.
void measureWrite(const Config& config, WindowBench& window, RawDb& db, SizeResult& r) {
    const int count = int(std::min<qint64>(config.writtenRows, r.rows));
    QList<int> recNos;
    for (int i = 0; i < count; ++i)
        recNos.append(int(1 + qint64(i) * r.rows / count));
    int value = int(db.number("SELECT MAX(qtde) FROM venda_receita")) + 1;
    const auto programRound = [&] {
        const Timing t = window.writeRows(recNos, value);
        const qint64 written = db.number("SELECT COUNT(*) FROM venda_receita WHERE qtde = " +
                                         QByteArray::number(value++));
        if (written != count)
            std::fprintf(stderr, "acerto-bench: writing changed %lld rows, not %d\n",
                         (long long)written, count);
        r.write.add(written == count ? t : Timing{});
    };
    const auto floorRound = [&] {
        QList<QByteArray> statements;
        for (int recNo : recNos)
            statements.append(window.updateStatement(recNo, value));
        ++value;
        qint64 changed = 0;
        r.writeFloor.add(measure([&] {
            for (const QByteArray& s : statements)
                changed += db.exec(s);
            return true;
        }));
        if (changed != count)
            std::fprintf(stderr, "acerto-bench: the floor changed %lld rows, not %d\n",
                         (long long)changed, count);
    };
    // A pause before each round lets the server's background work on the
    // previous round's changes settle.
    const auto settle = [] { QThread::msleep(200); };
    for (int i = 0; i < config.writeRounds && !r.write.failed; ++i) {
        settle();
        if (i % 2)
            floorRound();
        else
            programRound();
        settle();
        if (i % 2)
            programRound();
        else
            floorRound();
        std::fprintf(stderr, "  write %d: acerto %.1f ms (cpu %.1f), floor %.1f ms (cpu %.1f)\n",
                     i + 1, r.write.ms.last(), r.write.cpuMs.last(), r.writeFloor.ms.last(),
                     r.writeFloor.cpuMs.last());
    }
    r.writtenRows = count;
}

SizeResult runSize(const Config& config, WindowBench& window, qint64 rows) {
    SizeResult r;
    r.rows = rows;
    r.floorRows = config.floorRows;
    std::fprintf(stderr, "acerto-bench: %lld rows\n", (long long)rows);

    // The repaint's floor first: the grid over a short list.
    window.useDatabase(Config::database(config.floorRows));
    if (window.search().ok())
        r.scrollFloorMs = window.scrollRepaint(config.scrollRepaints);

    const QByteArray database = Config::database(rows);
    window.useDatabase(database);
    RawDb db(config, database);
    measureSearch(config, window, db, r);
    std::fprintf(stderr, "  memory probes\n");
    r.appMemory = probeApp(config, rows);
    r.storeMemory = probeStore(config, rows, window.boundStatement());
    if (window.rows() == rows) {
        r.scrollMs = window.scrollRepaint(config.scrollRepaints);
        r.passMs = measurePass(config, window, rows);
        measureWrite(config, window, db, r);
    }
    window.useDatabase(database); // frees the rows before the next size
    return r;
}

int runAll(const Config& config, BenchBoxes& boxes) {
    QTemporaryDir dir;
    WindowBench window(config, boxes, Config::database(config.floorRows), dir.path());
    QList<SizeResult> results;
    printMachine("at start");
    for (qint64 rows : config.sizes) {
        results.append(runSize(config, window, rows));
        printResult(results.last());
    }
    if (results.size() > 1)
        printSummary(results);
    printMachine("at end");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const Config config = Config::fromEnvironment();
    if (argc >= 4 && std::strcmp(argv[1], "--probe-store") == 0)
        return probeStoreMain(config, QByteArray(argv[2]).toLongLong(),
                              QString::fromLocal8Bit(argv[3]));

    QApplication app(argc, argv);
    installUiHooks();
    BenchBoxes boxes;
    boxes.verbose = qEnvironmentVariableIsSet("ACERTO_BENCH_VERBOSE");
    setMessageBoxes(&boxes);
    if (argc >= 3 && std::strcmp(argv[1], "--probe-app") == 0)
        return probeAppMain(config, boxes, QByteArray(argv[2]).toLongLong());
    return runAll(config, boxes);
}
