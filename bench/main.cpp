// acerto-bench: the window's search, memory, scrolling, apply with nothing
// edited and apply at N rows, each against its floor measured in the same
// run, beside a conventional grid (QSqlQueryModel on Qt's MySQL driver).
// Prints; the exit code does not depend on the timings.
#include "bench/BenchBoxes.h"
#include "bench/BenchConfig.h"
#include "bench/JournalBench.h"
#include "bench/Measure.h"
#include "bench/MemoryProbe.h"
#include "bench/PeerGrid.h"
#include "bench/RawDb.h"
#include "bench/Report.h"
#include "bench/StreamingBench.h"
#include "bench/WindowBench.h"
#include "data/CorrectionJournal.h"
#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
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

// The search against the bare library and the conventional grid, in an order
// that turns each repeat so that none always meets the server's caches
// warmer. Each of the window's searches is followed by its first jump to the
// end, and so is each of the conventional grid's.
void measureSearch(const Config& config, WindowBench& window, RawDb& db, PeerGrid* peer,
                   SizeResult& r) {
    const QByteArray statement = window.boundStatement();
    qint64 floorRows = 0;
    floorSearch(db, statement, floorRows); // warms the server
    r.searchRepeats = config.searchRepeats(r.rows);
    for (int i = 0; i < r.searchRepeats; ++i) {
        for (int k = 0; k < 3; ++k) {
            switch ((i + k) % 3) {
            case 0:
                r.search.add(window.search());
                // The first jump to the end: by key and by the scroll bar in turn.
                if (i % 2 == 0)
                    r.firstJump.add({window.jumpToEnd(), 0});
                else
                    r.firstDrag.add({window.dragToEnd(), 0});
                break;
            case 1:
                r.searchFloor.add(floorSearch(db, statement, floorRows));
                break;
            case 2:
                if (!peer || !peer->ok())
                    break;
                r.searchPeer.add(peer->search(statement));
                if (peer->rows() != r.rows)
                    std::fprintf(stderr, "acerto-bench: the conventional grid shows %d rows\n",
                                 peer->rows());
                r.peerJump.add({peer->jumpToEnd(), 0});
                peer->clear();
                break;
            }
        }
        std::fprintf(stderr,
                     "  search %d: acerto %.1f ms (cpu %.1f), floor %.1f ms (cpu %.1f), "
                     "conventional %.1f ms (cpu %.1f); first %s %.1f ms (conventional Ctrl+End "
                     "%.1f ms)\n",
                     i + 1, r.search.ms.last(), r.search.cpuMs.last(), r.searchFloor.ms.last(),
                     r.searchFloor.cpuMs.last(), r.searchPeer.ms.value(i, -1),
                     r.searchPeer.cpuMs.value(i, -1), i % 2 ? "scroll bar drag" : "Ctrl+End",
                     i % 2 ? r.firstDrag.ms.last() : r.firstJump.ms.last(),
                     r.peerJump.ms.value(i, -1));
    }
    if (window.rows() != r.rows || floorRows != r.rows)
        std::fprintf(stderr,
                     "acerto-bench: the search gave %d rows, the floor %lld; %lld expected\n",
                     window.rows(), (long long)floorRows, (long long)r.rows);
}

// The first search of a fresh process, the program's by F3 and the floor's,
// in turn, the order turning at each repeat; each process also gives its
// memory and a second search.
void measureFresh(const Config& config, WindowBench& window, SizeResult& r) {
    const QByteArray statement = window.boundStatement();
    const int repeats = config.searchRepeats(r.rows);
    for (int i = 0; i < repeats; ++i) {
        for (int k = 0; k < 2; ++k) {
            if ((i + k) % 2 == 0)
                r.appProbes.append(probeApp(config, r.rows));
            else
                r.storeProbes.append(probeStore(config, r.rows, statement));
        }
        const MemoryFigures& a = r.appProbes.last();
        const MemoryFigures& f = r.storeProbes.last();
        r.firstSearch.add(a.ok ? Timing{a.wallMs, a.cpuMs} : Timing{});
        r.firstFloor.add(f.ok ? Timing{f.wallMs, f.cpuMs} : Timing{});
        std::fprintf(stderr,
                     "  first search %d, fresh processes: acerto cpu %.1f ms (user %.1f, sys %.1f, "
                     "%lld faults; rows read %.1f, views %.1f, paint %.1f; again %.1f), floor cpu "
                     "%.1f ms (user %.1f, sys %.1f, %lld faults; again %.1f); peak above idle "
                     "%.1f / %.1f MiB\n",
                     i + 1, a.cpuMs, a.userMs, a.sysMs, (long long)a.faults, a.readCpuMs,
                     a.viewCpuMs, a.paintCpuMs, a.againCpuMs, f.cpuMs, f.userMs, f.sysMs,
                     (long long)f.faults, f.againCpuMs, double(a.peak - a.idle) / (1 << 20),
                     double(f.current - f.idle) / (1 << 20));
    }
    if (!r.appProbes.isEmpty())
        r.appMemory = r.appProbes.first();
    if (!r.storeProbes.isEmpty())
        r.storeMemory = r.storeProbes.first();
}

double measureIdleApply(const Config& config, WindowBench& window, qint64 rows) {
    QList<double> times;
    for (int i = 0; i < config.repeats; ++i) {
        const double ms = window.applyNothingEdited();
        if (ms < 0)
            return -1;
        times.append(ms);
        std::fprintf(stderr, "  apply, nothing edited %d: %.1f ms (%.3f us per row)\n", i + 1, ms,
                     ms * 1000 / double(rows));
    }
    return median(times);
}

// What the corrections journal adds to an apply of `lines` rows: its lines
// appended, each handed to the system, and the flush to the disk at the end,
// in a folder of the same disk as the program's default one.
void measureJournal(int lines) {
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/.acerto-bench-XXXXXX"));
    CorrectionJournal journal;
    journal.setFolder(std::filesystem::path(QFile::encodeName(dir.path()).toStdString()), false);
    journal.setContext({QStringLiteral("127.0.0.1"), QStringLiteral("bench"), QStringLiteral("1")});
    CorrectionJournal::Entry e;
    e.movmentId = "1234567";
    e.numReceita = QStringLiteral("310006");
    e.dataVenda = "2024-03-10 12:00:00";
    e.produto = QStringLiteral("Clonazepam 2 mg com 30 comprimidos");
    e.before = 1;
    e.after = 2;
    double appendMs = 0;
    const Timing whole = measure([&] {
        journal.open();
        const Timing appended = measure([&] {
            for (int i = 0; i < lines; ++i)
                journal.append(e);
            return true;
        });
        appendMs = appended.ms;
        journal.finish();
        return true;
    });
    std::fprintf(stderr, "  journal of %d lines: %.2f ms (lines %.2f, opening and flush %.2f)\n",
                 lines, whole.ms, appendMs, whole.ms - appendMs);
}

// Rounds of the apply action over edited rows alternate with the floor, the
// same statements sent bare; every round gives the rows a value they did not
// hold, so each statement changes its row. Each round starts from a search,
// as the operator's do: the program's window searches, then its rows are
// edited; the floor's connection stores the same result and frees it.
void measureApply(const Config& config, WindowBench& window, RawDb& db, SizeResult& r,
                  const QByteArray& database) {
    // The floor writes over a connection of its own that, like the program's,
    // has carried the search's rows and runs nothing else: a connection that
    // has received a large result answers small statements more slowly than
    // a fresh one on this machine. The checks go over `db`.
    RawDb writer(config, database);
    const QByteArray statement = window.boundStatement();
    qint64 searched = 0;
    const int count = int(std::min<qint64>(config.writtenRows, r.rows));
    QList<int> recNos;
    for (int i = 0; i < count; ++i)
        recNos.append(int(1 + qint64(i) * r.rows / count));
    int value = int(db.number("SELECT MAX(qtde) FROM venda_receita")) + 1;
    // The program expects each record to hold what it wrote last: the floor
    // writes over that value and then puts it back, outside its time.
    int programValue = 0;
    // Both kinds of round end with the same check on the server, so that
    // neither meets a server busier than the other's.
    const auto rowsHolding = [&](int v) {
        return db.number("SELECT COUNT(*) FROM venda_receita WHERE qtde = " +
                         QByteArray::number(v));
    };
    // A pause after each round's preparation, before its writing, lets the
    // server's background work on the previous round's changes settle, and
    // the window system finish painting the edits, as it has by the time the
    // operator asks for the apply.
    const auto settle = [] { QThread::msleep(200); };
    const auto programRound = [&] {
        const bool edited = window.search().ok() && window.editRows(recNos, value);
        settle();
        const WindowBench::Apply a = edited ? window.applyEdited() : WindowBench::Apply{};
        programValue = value;
        const qint64 written = rowsHolding(value++);
        if (written != count)
            std::fprintf(stderr, "acerto-bench: the apply action changed %lld rows, not %d\n",
                         (long long)written, count);
        r.apply.add(written == count ? a.writing : Timing{});
        r.applyWhole.add(written == count ? a.whole : Timing{});
        r.applyTail.add(written == count ? a.tail : Timing{});
    };
    const auto floorRound = [&] {
        QList<QByteArray> statements;
        for (int recNo : recNos)
            statements.append(window.updateStatement(recNo, value, programValue));
        floorSearch(writer, statement, searched);
        settle();
        qint64 changed = 0;
        const Timing t = measure([&] {
            for (const QByteArray& s : statements)
                changed += writer.exec(s);
            return true;
        });
        const qint64 written = rowsHolding(value++);
        if (changed != count || written != count)
            std::fprintf(
                stderr, "acerto-bench: the floor changed %lld rows (%lld hold the value), not %d\n",
                (long long)changed, (long long)written, count);
        r.writeFloor.add(written == count ? t : Timing{});
        db.exec("UPDATE venda_receita SET qtde = " + QByteArray::number(programValue) +
                " WHERE qtde = " + QByteArray::number(value - 1));
    };
    for (int i = 0; i < config.writeRounds(r.rows) && !r.apply.failed; ++i) {
        if (i % 2)
            floorRound();
        else
            programRound();
        if (i % 2)
            programRound();
        else
            floorRound();
        std::fprintf(stderr,
                     "  apply %d: writing %.1f ms (cpu %.1f; after the busy pointer %.1f), from "
                     "Yes %.1f ms; floor %.1f ms (cpu %.1f)\n",
                     i + 1, r.apply.ms.last(), r.apply.cpuMs.last(), r.applyTail.ms.last(),
                     r.applyWhole.ms.last(), r.writeFloor.ms.last(), r.writeFloor.cpuMs.last());
    }
    r.writtenRows = count;
    measureJournal(count);
}

// The scrolling and first jump of the grid over a short list: the floor of
// the same at N rows. Measured before and after the N rows, the mean of the
// two, so that a drift of the machine's load between them weighs on neither.
void measureShortList(const Config& config, WindowBench& window, SizeResult& r, bool after) {
    window.useDatabase(Config::database(config.floorRows));
    for (int i = 0; i < config.repeats; ++i) {
        if (!window.search().ok())
            return;
        if (i % 2 == 0)
            r.firstJumpFloor.add({window.jumpToEnd(), 0});
        else
            r.firstDragFloor.add({window.dragToEnd(), 0});
    }
    const double repaint = window.scrollRepaint(config.scrollRepaints);
    const WindowBench::Scrolling s = window.scrolling(config.scrollKeys);
    if (!after) {
        r.scrollFloorMs = repaint;
        r.scrollingFloor = s;
        return;
    }
    const auto mean = [](double a, double b) { return a < 0 || b < 0 ? -1 : (a + b) / 2; };
    r.scrollFloorMs = mean(r.scrollFloorMs, repaint);
    r.scrollingFloor.down = mean(r.scrollingFloor.down, s.down);
    r.scrollingFloor.page = mean(r.scrollingFloor.page, s.page);
    r.scrollingFloor.ends = mean(r.scrollingFloor.ends, s.ends);
    r.scrollingFloor.bar = mean(r.scrollingFloor.bar, s.bar);
}

SizeResult runSize(const Config& config, WindowBench& window, qint64 rows) {
    SizeResult r;
    r.rows = rows;
    r.floorRows = config.floorRows;
    std::fprintf(stderr, "acerto-bench: %lld rows\n", (long long)rows);
    measureShortList(config, window, r, false);

    const QByteArray database = Config::database(rows);
    window.useDatabase(database);
    RawDb db(config, database);
    r.durable = db.number("SELECT @@innodb_flush_log_at_trx_commit") == 1;
    {
        PeerGrid peer(config, database);
        measureSearch(config, window, db, &peer, r);
    }
    measureFresh(config, window, r);
    r.peerMemory = probePeer(config, rows, window.boundStatement());
    if (window.rows() == rows) {
        r.scrollMs = window.scrollRepaint(config.scrollRepaints);
        r.scrolling = window.scrolling(config.scrollKeys);
        r.idleApplyMs = measureIdleApply(config, window, rows);
        measureApply(config, window, db, r, database);
    }
    measureShortList(config, window, r, true); // also frees the rows before the next size
    return r;
}

// For profiling (acerto-bench --searches N TIMES, under callgrind with
// --toggle-collect on the part of interest): the window's search `times` over
// with the floor's beside it, each followed by a first jump to the end; then
// the scrolling and one apply action over 1,000 edited rows.
int runSearches(const Config& config, BenchBoxes& boxes, qint64 rows, int times) {
    QTemporaryDir dir;
    WindowBench window(config, boxes, Config::database(rows), dir.path());
    RawDb db(config, Config::database(rows));
    const QByteArray statement = window.boundStatement();
    for (int i = 0; i < times; ++i) {
        qint64 floorRows = 0;
        const Timing f = floorSearch(db, statement, floorRows);
        const Timing a = window.search();
        const bool key = i % 2 == 0;
        const double jump = key ? window.jumpToEnd() : window.dragToEnd();
        std::printf("search %d: acerto %.1f ms (cpu %.1f), floor %.1f ms (cpu %.1f); "
                    "first %s %.1f ms; %d rows\n",
                    i + 1, a.ms, a.cpuMs, f.ms, f.cpuMs,
                    key ? "Ctrl+End" : "scroll bar drag to end", jump, window.rows());
        std::fflush(stdout);
    }
    // Then the scrolling and one apply action over 1,000 edited rows.
    const WindowBench::Scrolling sc = window.scrolling(10);
    std::printf("scrolling: Down %.2f ms, PgDn/PgUp %.2f ms, Ctrl+End/Home %.2f ms, bar %.2f ms\n",
                sc.down, sc.page, sc.ends, sc.bar);
    QList<int> recNos;
    for (int i = 0; i < 1000 && i < window.rows(); ++i)
        recNos.append(int(1 + qint64(i) * window.rows() / std::min(1000, window.rows())));
    const int value = int(db.number("SELECT MAX(qtde) FROM venda_receita")) + 1;
    const WindowBench::Apply a =
        window.editRows(recNos, value) ? window.applyEdited() : WindowBench::Apply{};
    std::printf("apply: writing %.1f ms (cpu %.1f), from Yes %.1f ms\n", a.writing.ms,
                a.writing.cpuMs, a.whole.ms);
    return 0;
}

// For studying the writing (acerto-bench --applies N): one search over N
// rows, then the rounds of writing, each printed, and their paired ratio.
int runApplies(const Config& config, BenchBoxes& boxes, qint64 rows) {
    QTemporaryDir dir;
    WindowBench window(config, boxes, Config::database(rows), dir.path());
    RawDb db(config, Config::database(rows));
    if (!window.search().ok())
        return 1;
    SizeResult r;
    r.rows = window.rows();
    measureApply(config, window, db, r, Config::database(rows));
    const Spread spread = pairedSpread(r.applyWhole, r.writeFloor);
    std::printf("apply from Yes: %.1f ms (cpu %.1f; writing %.1f, after the busy pointer %.1f), "
                "floor %.1f ms (cpu %.1f); ratio %.3f (%.2f-%.2f), writing alone %.3f\n",
                r.applyWhole.medianMs(), r.applyWhole.medianCpuMs(), r.apply.medianMs(),
                r.applyTail.medianMs(), r.writeFloor.medianMs(), r.writeFloor.medianCpuMs(),
                pairedRatio(r.applyWhole, r.writeFloor), spread.low, spread.high,
                pairedRatio(r.apply, r.writeFloor));
    return 0;
}

// The first search of fresh processes alone (acerto-bench --fresh N).
int runFresh(const Config& config, BenchBoxes& boxes, qint64 rows) {
    QTemporaryDir dir;
    WindowBench window(config, boxes, Config::database(rows), dir.path());
    SizeResult r;
    r.rows = rows;
    measureFresh(config, window, r);
    const Spread spread = pairedCpuSpread(r.firstSearch, r.firstFloor);
    std::printf(
        "first search (fresh), client CPU: %.1f ms, floor %.1f ms; ratio %.3f (%.2f-%.2f)\n",
        r.firstSearch.medianCpuMs(), r.firstFloor.medianCpuMs(),
        pairedCpuRatio(r.firstSearch, r.firstFloor), spread.low, spread.high);
    printFreshParts(r);
    return 0;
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
    // The journal's verifier needs no server and no window.
    if (argc >= 2 && std::strcmp(argv[1], "--diario") == 0)
        return runJournalVerifier(argc >= 3 ? QByteArray(argv[2]).toLongLong() : 100000,
                                  config.repeats);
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
    if (argc >= 4 && std::strcmp(argv[1], "--probe-peer") == 0)
        return probePeerMain(config, QByteArray(argv[2]).toLongLong(),
                             QString::fromLocal8Bit(argv[3]));
    if (argc >= 4 && std::strcmp(argv[1], "--searches") == 0)
        return runSearches(config, boxes, QByteArray(argv[2]).toLongLong(),
                           QByteArray(argv[3]).toInt());
    if (argc >= 3 && std::strcmp(argv[1], "--fresh") == 0)
        return runFresh(config, boxes, QByteArray(argv[2]).toLongLong());
    if (argc >= 3 && std::strcmp(argv[1], "--streaming") == 0)
        return runStreaming(config, boxes, QByteArray(argv[2]).toLongLong());
    if (argc >= 3 && std::strcmp(argv[1], "--applies") == 0)
        return runApplies(config, boxes, QByteArray(argv[2]).toLongLong());
    return runAll(config, boxes);
}
