#include "bench/Report.h"

#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <QThread>
#include <cstdio>

namespace bench {

namespace {
struct Line {
    QString figure, acerto, floor;
    double ratio = -1; // <0: no ratio
    QString goal;
    bool known = true;
    bool met = false;
};

QString ms(double v) {
    return v < 0 ? QStringLiteral("failed") : QString::number(v, 'f', v < 10 ? 3 : 1) + " ms";
}

QString mib(qint64 bytes) {
    return QString::number(double(bytes) / (1024 * 1024), 'f', 1) + " MiB";
}

Line ratioLine(const QString& figure, const QString& a, const QString& f, double num, double den,
               double goal) {
    Line l;
    l.figure = figure;
    l.acerto = a;
    l.floor = f;
    l.known = num >= 0 && den > 0;
    l.ratio = l.known ? num / den : -1;
    l.goal = QStringLiteral("<= %1").arg(goal, 0, 'f', 2);
    l.met = l.known && l.ratio <= goal;
    return l;
}

QList<Line> linesOf(const SizeResult& r) {
    QList<Line> lines;
    const double search = r.search.medianMs(), searchFloor = r.searchFloor.medianMs();
    lines.append(ratioLine(QStringLiteral("search to first screen"), ms(search), ms(searchFloor),
                           search, searchFloor, 1.10));
    const qint64 stored = r.storeMemory.current - r.storeMemory.idle;
    const bool memOk = r.appMemory.ok && r.storeMemory.ok;
    const qint64 peak = r.appMemory.peak - r.appMemory.idle;
    const qint64 now = r.appMemory.current - r.appMemory.idle;
    lines.append(ratioLine(QStringLiteral("peak memory above idle"),
                           memOk ? mib(peak) : QStringLiteral("failed"),
                           memOk ? mib(stored) : QStringLiteral("failed"),
                           memOk ? double(peak) : -1, double(stored), 1.5));
    lines.append(ratioLine(QStringLiteral("memory now above idle"),
                           memOk ? mib(now) : QStringLiteral("failed"),
                           memOk ? mib(stored) : QStringLiteral("failed"), memOk ? double(now) : -1,
                           double(stored), 1.5));
    lines.append(ratioLine(QStringLiteral("repaint, N vs %1 rows").arg(r.floorRows), ms(r.scrollMs),
                           ms(r.scrollFloorMs), r.scrollMs, r.scrollFloorMs, 1.2));
    Line pass;
    pass.figure = QStringLiteral("apply pass, per row");
    pass.known = r.passMs >= 0 && r.rows > 0;
    const double perRowUs = pass.known ? r.passMs * 1000 / double(r.rows) : -1;
    pass.acerto = pass.known ? QString::number(perRowUs, 'f', 3) + " us" : QStringLiteral("failed");
    pass.floor = QStringLiteral("-");
    pass.goal = QStringLiteral("< 2 us");
    pass.met = pass.known && perRowUs < 2;
    lines.append(pass);
    lines.append(ratioLine(QStringLiteral("write %1 changed rows").arg(r.writtenRows),
                           ms(r.write.medianMs()), ms(r.writeFloor.medianMs()), r.write.medianMs(),
                           r.writeFloor.medianMs(), 1.05));
    return lines;
}

void printLine(qint64 rows, const Line& l) {
    const QString ratio = l.ratio < 0 ? QStringLiteral("-") : QString::number(l.ratio, 'f', 3);
    const char* verdict = !l.known ? "unknown" : l.met ? "met" : "NOT MET";
    std::printf("%9lld  %-26s %14s %14s %7s  %-8s %s\n", (long long)rows, qPrintable(l.figure),
                qPrintable(l.acerto), qPrintable(l.floor), qPrintable(ratio), qPrintable(l.goal),
                verdict);
}

void printHeader() {
    std::printf("%9s  %-26s %14s %14s %7s  %-8s %s\n", "rows", "figure", "acerto", "floor", "ratio",
                "goal", "");
}
} // namespace

void printMachine(const char* when) {
    QFile f(QStringLiteral("/proc/loadavg"));
    const QByteArray load = f.open(QIODevice::ReadOnly) ? f.readLine().trimmed() : QByteArray("?");
    std::printf("machine %s: %d cores, load average %s; platform %s\n", when,
                QThread::idealThreadCount(), load.constData(),
                qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
}

void printResult(const SizeResult& r) {
    std::printf("\n== %lld rows (database bench_%lld) ==\n", (long long)r.rows, (long long)r.rows);
    printHeader();
    for (const Line& l : linesOf(r))
        printLine(r.rows, l);
    std::printf("  search: median of %d, the window's search action to its grid painted, against\n"
                "    mysql_real_query + mysql_store_result + mysql_free_result of the same text;\n"
                "    client CPU %s against %s; median of paired ratios %.3f.\n",
                r.searchRepeats, qPrintable(ms(r.search.medianCpuMs())),
                qPrintable(ms(r.searchFloor.medianCpuMs())), pairedRatio(r.search, r.searchFloor));
    if (r.appMemory.ok && r.storeMemory.ok)
        std::printf(
            "  memory: resident idle %s, now %s, peak %s (after the window was shown, in a\n"
            "    process of its own); floor: resident growth of a bare mysql_store_result of the\n"
            "    same statement in a fresh process (rows as the client lays them out: %s,\n"
            "    %lld rows).\n",
            qPrintable(mib(r.appMemory.idle)), qPrintable(mib(r.appMemory.current)),
            qPrintable(mib(r.appMemory.peak)), qPrintable(mib(r.storeMemory.rowBytes)),
            (long long)r.storeMemory.rows);
    std::printf("  repaint: median of the grid's cells repainted, scrolled to the middle row.\n"
                "  apply pass: median of whole apply actions (Yes, no row changed) / rows.\n"
                "  write: median of %lld rounds of the dataset's ApplyUpdates against the same\n"
                "    statements sent one by one with mysql_real_query; client CPU %s against %s;\n"
                "    median of paired ratios %.3f.\n",
                (long long)r.write.ms.size(), qPrintable(ms(r.write.medianCpuMs())),
                qPrintable(ms(r.writeFloor.medianCpuMs())), pairedRatio(r.write, r.writeFloor));
    std::fflush(stdout);
}

void printSummary(const QList<SizeResult>& results) {
    std::printf("\n== summary ==\n");
    printHeader();
    for (const SizeResult& r : results)
        for (const Line& l : linesOf(r))
            printLine(r.rows, l);
    std::fflush(stdout);
}

} // namespace bench
