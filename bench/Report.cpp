/*
 * Turns the samples of one list size into a table of figures, set against their floors and judged
 * against goals. linesOf builds Line records from a SizeResult, verdictOf words the judgement, and
 * printLine lays a record under the columns of printHeader. printResult and printSummary both take
 * this path, so the detailed table and the closing one agree for the same result. A time below
 * zero stands for a failed measurement and must reach the line builders unchanged, because it
 * decides between a verdict and "unknown".
 */
#include "bench/Report.h"

#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace bench {

namespace {
// One table row, mostly finished text; the numbers beside it serve verdictOf. met counts where a
// row has neither a preset verdict nor a spread, so a builder that changes ratio afterwards must
// set met again.
struct Line {
    QString figure, acerto, floor, peer = QStringLiteral("-");
    double ratio = -1; // <0: no ratio
    Spread spread;     // of the paired ratios, when there are pairs
    QString goal;
    double goalValue = -1; // of a ratio
    bool known = true;
    bool met = false;
    QString verdict; // in place of the goal's, when set
};

// Two decimals below 10, one from there on: 9.876 gives "9.88 ms" and 12.34 gives "12.3 ms". A
// negative value becomes a word, so that the -1 of a failed run cannot be read as a time.
QString ms(double v) {
    return v < 0 ? QStringLiteral("failed") : QString::number(v, 'f', v < 10 ? 2 : 1) + " ms";
}

QString mib(qint64 bytes) {
    return QString::number(double(bytes) / (1024 * 1024), 'f', 1) + " MiB";
}

// The goal is an upper limit on num / den: 105 over 100 gives 1.05, which meets a goal of 1.10. A
// negative numerator, or a denominator of zero or less, leaves the row unknown with ratio -1; that
// avoids the division by zero and makes printLine show a dash.
Line ratioLine(const QString& figure, const QString& a, const QString& f, double num, double den,
               double goal) {
    Line l;
    l.figure = figure;
    l.acerto = a;
    l.floor = f;
    l.known = num >= 0 && den > 0;
    l.ratio = l.known ? num / den : -1;
    l.goal = QStringLiteral("<= %1").arg(goal, 0, 'f', 2);
    l.goalValue = goal;
    l.met = l.known && l.ratio <= goal;
    return l;
}

// A figure timed side by side with its floor: the median of the paired
// ratios and their spread.
Line pairedLine(const QString& figure, const Samples& a, const Samples& f, double goal,
                bool cpu = false) {
    const double va = cpu ? a.medianCpuMs() : a.medianMs();
    const double vf = cpu ? f.medianCpuMs() : f.medianMs();
    Line l = ratioLine(figure, ms(va), ms(vf), va, vf, goal);
    // The quotient of the medians gives way to the median of the pairs. Runs of 10, 20 and 30 ms
    // against floors of 10, 10 and 40 ms show medians of 20 and 10, a quotient of 2, but the pairs
    // give 1, 2 and 0.75, hence a ratio of 1. The printed ratio can therefore differ from what the
    // two printed times suggest, and met has to be worked out again.
    if (l.known) {
        l.ratio = cpu ? pairedCpuRatio(a, f) : pairedRatio(a, f);
        l.met = l.ratio <= goal;
        l.spread = cpu ? pairedCpuSpread(a, f) : pairedSpread(a, f);
    }
    return l;
}

Line scrollLine(const QString& figure, double n, double floor) {
    return ratioLine(figure, ms(n), ms(floor), n, floor, 1.2);
}

constexpr qint64 kCpuGoalRows = 1000000;

// The order of the appends is the order printed. The conventional column keeps its dash where the
// peer was not run or has no such figure.
QList<Line> linesOf(const SizeResult& r) {
    QList<Line> lines;
    const bool peer = !r.searchPeer.ms.isEmpty();
    Line search =
        pairedLine(QStringLiteral("search to first screen"), r.search, r.searchFloor, 1.10);
    if (peer)
        search.peer = ms(r.searchPeer.medianMs());
    lines.append(search);
    // The operator's search: the first of a freshly started program.
    Line first = pairedLine(QStringLiteral("first search (fresh), client CPU"), r.firstSearch,
                            r.firstFloor, 1.02, true);
    // The goal is set for a year's list; below a million rows the search's
    // CPU is a few tens of ms, which move by a third between repeats.
    if (r.rows < kCpuGoalRows) {
        // The preset verdict replaces a judgement against the goal while the ratio is still
        // printed. A failed measurement still reads "unknown", since verdictOf tests known first.
        first.goal = QStringLiteral("-");
        first.verdict = QStringLiteral("goal at 1,000,000 rows");
    }
    lines.append(first);
    // Repeated searches of one long-lived process: an explanation of the
    // figure above, not the figure.
    Line cpu = pairedLine(QStringLiteral("  repeated search, client CPU"), r.search, r.searchFloor,
                          1.02, true);
    if (peer)
        cpu.peer = ms(r.searchPeer.medianCpuMs());
    cpu.goal = QStringLiteral("-");
    cpu.met = true;
    // With this text set, neither met nor the spread is consulted, so an explanatory row cannot
    // appear as a missed goal.
    cpu.verdict = QStringLiteral("(not the figure)");
    lines.append(cpu);
    // Memory over the fresh processes: medians, and the ratio of each pair.
    QList<double> peaks, nows, stores, peakRatios, nowRatios;
    // Probes are paired by index, so both lists must be filled in the same turn order; a surplus
    // at the end of the longer one is ignored.
    for (qsizetype i = 0; i < r.appProbes.size() && i < r.storeProbes.size(); ++i) {
        const MemoryFigures& a = r.appProbes[i];
        const MemoryFigures& f = r.storeProbes[i];
        const qint64 stored = f.current - f.idle;
        // A failed half drops the whole pair, which keeps the medians of both sides on the same
        // runs. Floor growth of zero or less cannot serve as a divisor.
        if (!a.ok || !f.ok || stored <= 0)
            continue;
        peaks.append(double(a.peak - a.idle));
        nows.append(double(a.current - a.idle));
        stores.append(double(stored));
        // A program going from 40 MiB idle to a peak of 90 MiB, beside a floor growing from 10 to
        // 60 MiB, gives 50 / 50 = 1.0, just within the goal.
        peakRatios.append(peaks.last() / double(stored));
        nowRatios.append(nows.last() / double(stored));
    }
    const bool memOk = !peaks.isEmpty();
    // The median ratio goes in as numerator over a denominator of 1, so ratioLine passes it
    // through unchanged and still applies the goal. Without a usable pair the numerator is -1,
    // which makes the row unknown.
    const auto memoryLine = [&](const QString& figure, const QList<double>& values,
                                const QList<double>& ratios, double goal) {
        Line l = ratioLine(figure, memOk ? mib(qint64(median(values))) : QStringLiteral("failed"),
                           memOk ? mib(qint64(median(stores))) : QStringLiteral("failed"),
                           memOk ? median(ratios) : -1, 1, goal);
        if (memOk) {
            // The iterators may be dereferenced because memOk means at least one pair was kept.
            const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
            l.spread = {*low, *high};
        }
        return l;
    };
    Line peakLine = memoryLine(QStringLiteral("peak memory above idle"), peaks, peakRatios, 1.0);
    // The conventional grid's memory comes from a single probe, not a median over several.
    if (r.peerMemory.ok)
        peakLine.peer = mib(r.peerMemory.peak - r.peerMemory.idle);
    lines.append(peakLine);
    Line nowLine = memoryLine(QStringLiteral("memory now above idle"), nows, nowRatios, 1.0);
    if (r.peerMemory.ok)
        nowLine.peer = mib(r.peerMemory.current - r.peerMemory.idle);
    lines.append(nowLine);
    // In the scrolling rows the floor column holds the same action over a list of floorRows rows,
    // not the bare client: they ask whether the cost grows with the list.
    const QString vs = QStringLiteral(", vs %1 rows").arg(r.floorRows);
    // The goal here is an absolute 50 ms, so ratio stays at -1 and prints as a dash. The floor is
    // shown for comparison and has no part in the verdict; a failed floor does not make the row
    // unknown.
    const auto firstLine = [](const QString& figure, const Samples& a, const Samples& f) {
        Line l;
        l.figure = figure;
        l.acerto = ms(a.medianMs());
        l.floor = ms(f.medianMs());
        l.known = a.medianMs() >= 0;
        l.goal = QStringLiteral("<= 50 ms");
        l.met = l.known && a.medianMs() <= 50;
        return l;
    };
    Line jump =
        firstLine(QStringLiteral("first Ctrl+End after search"), r.firstJump, r.firstJumpFloor);
    if (peer)
        jump.peer = ms(r.peerJump.medianMs());
    lines.append(jump);
    lines.append(
        firstLine(QStringLiteral("first scroll bar drag to end"), r.firstDrag, r.firstDragFloor));
    lines.append(scrollLine(QStringLiteral("repaint (middle)") + vs, r.scrollMs, r.scrollFloorMs));
    lines.append(scrollLine(QStringLiteral("Down past last row") + vs, r.scrolling.down,
                            r.scrollingFloor.down));
    lines.append(
        scrollLine(QStringLiteral("PgDn / PgUp") + vs, r.scrolling.page, r.scrollingFloor.page));
    lines.append(scrollLine(QStringLiteral("Ctrl+End / Ctrl+Home") + vs, r.scrolling.ends,
                            r.scrollingFloor.ends));
    lines.append(scrollLine(QStringLiteral("scroll bar to end / start") + vs, r.scrolling.bar,
                            r.scrollingFloor.bar));
    Line idle;
    idle.figure = QStringLiteral("apply, nothing edited");
    idle.known = r.idleApplyMs >= 0 && r.rows > 0;
    // Milliseconds times 1000 over the rows: 300 ms over 100,000 rows is 3 us a row and misses the
    // goal, 100 ms is 1 us and meets it. known has already ruled out an empty list.
    const double perRowUs = idle.known ? r.idleApplyMs * 1000 / double(r.rows) : -1;
    idle.acerto = ms(r.idleApplyMs);
    idle.floor = QStringLiteral("-");
    idle.goal = QStringLiteral("< 2 us a row");
    idle.met = idle.known && perRowUs < 2;
    lines.append(idle);
    lines.append(pairedLine(QStringLiteral("apply %1 corrections, from Yes").arg(r.writtenRows),
                            r.applyWhole, r.writeFloor, 1.05));
    // Set against the same floor as the row before; what differs is acerto's clock, which starts
    // later.
    Line writing =
        pairedLine(QStringLiteral("  from the start of writing"), r.apply, r.writeFloor, 1.05);
    writing.goal = QStringLiteral("-");
    writing.met = true;
    writing.verdict = QStringLiteral("(part of the above)");
    lines.append(writing);
    return lines;
}

// The order of the tests is the rule: a failed measurement first, then a preset verdict, then met
// for rows without a spread, and last the spread against the goal. With a goal of 1.10, a spread
// of 0.97-1.05 is met, 1.15-1.20 is not met, and 1.05-1.15 straddles the goal and is inside its
// noise.
QString verdictOf(const Line& l) {
    if (!l.known)
        return QStringLiteral("unknown");
    if (!l.verdict.isEmpty())
        return l.verdict;
    // A negative low marks a row without a spread, as real ratios of times or memory growth are
    // not expected there.
    if (l.spread.low < 0)
        return l.met ? QStringLiteral("met") : QStringLiteral("NOT MET");
    // Where the runs side by side spread across the goal, the figure is
    // inside its noise, whichever side its median falls on.
    const QString spread =
        QStringLiteral(" (%1-%2)").arg(l.spread.low, 0, 'f', 2).arg(l.spread.high, 0, 'f', 2);
    if (l.spread.high <= l.goalValue)
        // The floor does strictly less work: below it is the noise of the machine.
        return (l.ratio < 1 ? QStringLiteral("at the floor") : QStringLiteral("met")) + spread;
    if (l.spread.low > l.goalValue)
        return QStringLiteral("NOT MET") + spread;
    return QStringLiteral("inside its noise") + spread;
}

// The casts match %lld whatever type qint64 is on the platform. The strings made by verdictOf and
// qPrintable live until the call ends, so the pointers stay valid while printing.
void printLine(qint64 rows, const Line& l) {
    const QString ratio = l.ratio < 0 ? QStringLiteral("-") : QString::number(l.ratio, 'f', 3);
    std::printf("%9lld  %-36s %12s %12s %7s %13s  %-8s %s\n", (long long)rows, qPrintable(l.figure),
                qPrintable(l.acerto), qPrintable(l.floor), qPrintable(ratio), qPrintable(l.peer),
                qPrintable(l.goal), qPrintable(verdictOf(l)));
}

// The widths must stay equal to those in printLine, or the headings drift from their columns.
void printHeader() {
    std::printf("%9s  %-36s %12s %12s %7s %13s  %-8s %s\n", "rows", "figure", "acerto", "floor",
                "ratio", "conventional", "goal", "");
}
} // namespace

// Where the first search's CPU goes, medians over the fresh processes: an
// explanation of the figure.
void printFreshParts(const SizeResult& r) {
    // Takes the median of one field over the probes that succeeded, or -1 when there are none.
    // Values are converted to double because the fields are partly times and partly integer
    // counts.
    const auto med = [](const QList<MemoryFigures>& probes, auto value) {
        QList<double> v;
        for (const MemoryFigures& m : probes)
            if (m.ok)
                v.append(double(value(m)));
        return v.isEmpty() ? -1.0 : median(v);
    };
    const QList<MemoryFigures>& a = r.appProbes;
    const QList<MemoryFigures>& f = r.storeProbes;
    // The arguments follow the placeholders strictly: nine for the program, beginning with the
    // process count, then five for the floor. Fault counts use %.0f because med returns a double.
    std::printf(
        "  first search (fresh), %lld processes each, medians: acerto user %.1f + sys %.1f ms,\n"
        "    %.0f page faults; rows read (the statement, reading, copying) %.1f ms, views taking\n"
        "    them in (model, row header) %.1f ms, first screen painted %.1f ms; the same search\n"
        "    again in that process %.1f ms (%.0f faults). Floor: user %.1f + sys %.1f ms, %.0f\n"
        "    faults; again %.1f ms (%.0f faults).\n",
        (long long)a.size(), med(a, [](const MemoryFigures& m) { return m.userMs; }),
        med(a, [](const MemoryFigures& m) { return m.sysMs; }),
        med(a, [](const MemoryFigures& m) { return m.faults; }),
        med(a, [](const MemoryFigures& m) { return m.readCpuMs; }),
        med(a, [](const MemoryFigures& m) { return m.viewCpuMs; }),
        med(a, [](const MemoryFigures& m) { return m.paintCpuMs; }),
        med(a, [](const MemoryFigures& m) { return m.againCpuMs; }),
        med(a, [](const MemoryFigures& m) { return m.againFaults; }),
        med(f, [](const MemoryFigures& m) { return m.userMs; }),
        med(f, [](const MemoryFigures& m) { return m.sysMs; }),
        med(f, [](const MemoryFigures& m) { return m.faults; }),
        med(f, [](const MemoryFigures& m) { return m.againCpuMs; }),
        med(f, [](const MemoryFigures& m) { return m.againFaults; }));
}

void printMachine(const char* when) {
    QFile f(QStringLiteral("/proc/loadavg"));
    // Where the load file cannot be opened, as on systems without /proc, a question mark is
    // printed and the run goes on.
    const QByteArray load = f.open(QIODevice::ReadOnly) ? f.readLine().trimmed() : QByteArray("?");
    std::printf("machine %s: %d cores, load average %s; platform %s\n", when,
                QThread::idealThreadCount(), load.constData(),
                qPrintable(QGuiApplication::platformName()));
    // Flushed so that the text appears before later output on stderr, even when stdout goes to a
    // file and is buffered.
    std::fflush(stdout);
}

void printResult(const SizeResult& r) {
    std::printf("\n== %lld rows (database bench_%lld; the server %s) ==\n", (long long)r.rows,
                (long long)r.rows,
                r.durable ? "flushes its log at every commit" : "DOES NOT flush at every commit");
    printHeader();
    for (const Line& l : linesOf(r))
        printLine(r.rows, l);
    std::printf(
        "  ratio: the median of the ratios of runs made side by side where there are pairs,\n"
        "    their spread in brackets; below 1 against a floor that does less is noise.\n"
        "  first search (fresh): the program started, its window shown, F3 to the grid's\n"
        "    first screen painted, against a fresh process's mysql_real_query +\n"
        "    mysql_store_result of the same text (connected before); CPU of the whole process,\n"
        "    all threads, the two kinds of process in turn.\n"
        "  search: %d repeats in one long-lived process, the window's search action to its grid\n"
        "    painted, against mysql_real_query + mysql_store_result + mysql_free_result of the\n"
        "    same text, and the conventional grid (QTableView, QSqlQueryModel, QMYSQL) up to its\n"
        "    first screen.\n",
        r.searchRepeats);
    printFreshParts(r);
    // The absolute sizes come from appMemory and storeMemory, not from the probe lists behind the
    // ratios. Both must be ok, since a failed probe would show its zero defaults as if measured.
    if (r.appMemory.ok && r.storeMemory.ok)
        std::printf(
            "  memory: after the first search of the fresh processes, medians and the spread of\n"
            "    the pairs' ratios; the first: resident idle %s, now %s, peak %s (after the\n"
            "    window was shown); floor: resident growth of a bare mysql_store_result of the\n"
            "    same statement in a fresh process (rows as the client lays them out: %s,\n"
            "    %lld rows).\n",
            qPrintable(mib(r.appMemory.idle)), qPrintable(mib(r.appMemory.current)),
            qPrintable(mib(r.appMemory.peak)), qPrintable(mib(r.storeMemory.rowBytes)),
            (long long)r.storeMemory.rows);
    std::printf(
        "  first Ctrl+End / scroll bar drag: right after a search (each after every other one),\n"
        "    from the key or the drag to the last rows painted; floor: the same over %lld rows.\n"
        "  scrolling: medians of the key (or the scroll bar dragged) to the rows painted, at N\n"
        "    rows against %lld rows; repaint: the grid's cells repainted in place.\n"
        "  apply, nothing edited: median of whole apply actions (Yes, no row changed); the goal\n"
        "    is set per row of the list.\n"
        "  apply: %lld rounds of the apply action over %d edited rows, each after a search and\n"
        "    the edits, from Yes on the question to the success box with the window painted\n"
        "    (\"from the start of writing\": from the busy pointer), against the same statements\n"
        "    sent one by one with mysql_real_query, each committed by the server, over a\n"
        "    connection that has just stored the same search's result, as the program's has.\n",
        (long long)r.floorRows, (long long)r.floorRows, (long long)r.apply.ms.size(),
        r.writtenRows);
    std::fflush(stdout);
}

// The rows are built again from the stored samples, so the results have to be kept whole until the
// end of the run.
void printSummary(const QList<SizeResult>& results) {
    std::printf("\n== summary ==\n");
    printHeader();
    for (const SizeResult& r : results)
        for (const Line& l : linesOf(r))
            printLine(r.rows, l);
    std::fflush(stdout);
}

} // namespace bench
