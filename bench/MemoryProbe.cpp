/*
 * Measures what one search costs in memory and CPU, in a child process of its own so that earlier
 * work of the benchmark does not blur the figures. The probeApp, probeStore and probePeer calls
 * start this same executable with a mode argument and wait for it. The functions ending in Main do
 * the measuring and print one "probe" line, which runChild reads back. Both ends use the kItems
 * table, and a probe that fails prints no line.
 */
#include "bench/MemoryProbe.h"

#include "bench/Measure.h"
#include "bench/PeerGrid.h"
#include "bench/RawDb.h"
#include "bench/WindowBench.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace bench {

namespace {
// The figures go to the parent as one line of name=value pairs.
struct Item {
    // Just one of the two member pointers is set in each entry. Both print and runChild test count
    // to learn whether the figure is a whole number or a double.
    const char* name;
    qint64 MemoryFigures::*count;
    double MemoryFigures::*value;
};
// An entry here is enough for a figure to be both sent and read back. A name must hold no space or
// "=", which separate the pairs.
constexpr Item kItems[] = {
    {"idle", &MemoryFigures::idle, nullptr},
    {"current", &MemoryFigures::current, nullptr},
    {"peak", &MemoryFigures::peak, nullptr},
    {"rows", &MemoryFigures::rows, nullptr},
    {"rowbytes", &MemoryFigures::rowBytes, nullptr},
    {"faults", &MemoryFigures::faults, nullptr},
    {"againfaults", &MemoryFigures::againFaults, nullptr},
    {"cpu", nullptr, &MemoryFigures::cpuMs},
    {"user", nullptr, &MemoryFigures::userMs},
    {"sys", nullptr, &MemoryFigures::sysMs},
    {"wall", nullptr, &MemoryFigures::wallMs},
    {"read", nullptr, &MemoryFigures::readCpuMs},
    {"view", nullptr, &MemoryFigures::viewCpuMs},
    {"paint", nullptr, &MemoryFigures::paintCpuMs},
    {"again", nullptr, &MemoryFigures::againCpuMs},
};

void print(const MemoryFigures& m) {
    std::printf("probe");
    for (const Item& item : kItems) {
        if (item.count)
            std::printf(" %s=%lld", item.name, (long long)(m.*item.count));
        else
            std::printf(" %s=%.3f", item.name, m.*item.value);
    }
    std::printf("\n");
    std::fflush(stdout);
}

MemoryFigures runChild(const QStringList& args) {
    QProcess child;
    // The child's errors go straight to this process's standard error; only its standard output is
    // kept for parsing.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    MemoryFigures m;
    // The -1 waits without a time limit, as a large search may take long. A child that ends with
    // another code than 0 gives the default figures, and the line that sets ok is not reached.
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return m;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        // Anything else the child may print is passed over.
        if (!line.startsWith("probe "))
            continue;
        // mid(6) drops "probe " and its space. "rows=1000" then splits into the key "rows" and the
        // value "1000"; a key that is not in the table is ignored.
        for (const QByteArray& pair : line.mid(6).split(' ')) {
            const QByteArray key = pair.left(pair.indexOf('='));
            const QByteArray v = pair.mid(pair.indexOf('=') + 1);
            for (const Item& item : kItems) {
                if (key != item.name)
                    continue;
                if (item.count)
                    m.*item.count = v.toLongLong();
                else
                    m.*item.value = v.toDouble();
            }
        }
        m.ok = true;
    }
    return m;
}

Usage since(const Usage& start) {
    const Usage end = usage();
    return {end.cpuMs - start.cpuMs, end.userMs - start.userMs, end.sysMs - start.sysMs,
            end.faults - start.faults};
}
} // namespace

int probeAppMain(const Config& config, BenchBoxes& boxes, qint64 rows) {
    QTemporaryDir dir;
    WindowBench window(config, boxes, Config::database(rows), dir.path());
    MemoryFigures m;
    // Read once the window exists but before it searches, so the growth from idle to current
    // belongs to the search and not to the window.
    m.idle = resident().current;
    const WindowBench::KeySearch first = window.searchByKey();
    if (!first.ok)
        return 1;
    // Read before the second search, because the peak never falls and would otherwise cover both.
    const Resident after = resident();
    m.current = after.current;
    m.peak = after.peak;
    m.rows = window.rows();
    m.cpuMs = first.used.cpuMs;
    m.userMs = first.used.userMs;
    m.sysMs = first.used.sysMs;
    m.faults = first.used.faults;
    m.wallMs = first.wallMs;
    m.readCpuMs = first.readCpuMs;
    m.viewCpuMs = first.viewCpuMs;
    m.paintCpuMs = first.paintCpuMs;
    // The second search runs in a process that has already grown, so its page faults show how much
    // memory is touched afresh. If it fails, the first one's figures are not printed either.
    const WindowBench::KeySearch again = window.searchByKey();
    if (!again.ok)
        return 1;
    m.againCpuMs = again.used.cpuMs;
    m.againFaults = again.used.faults;
    print(m);
    return 0;
}

int probeStoreMain(const Config& config, qint64 rows, const QString& statementFile) {
    QFile f(statementFile);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray statement = f.readAll();
    RawDb db(config, Config::database(rows));
    MemoryFigures m;
    // Read after RawDb is built, so what that holds counts as idle.
    m.idle = resident().current;
    Usage start = usage();
    auto wall = Clock::now();
    // The wall time includes waiting for the server; the CPU time is this process's alone.
    MYSQL_RES* result = db.store(statement);
    m.wallMs = msSince(wall);
    Usage used = since(start);
    m.cpuMs = used.cpuMs;
    m.userMs = used.userMs;
    m.sysMs = used.sysMs;
    m.faults = used.faults;
    // Read while the result is still held, so current includes its rows.
    const Resident after = resident();
    m.current = after.current;
    m.peak = after.peak;
    m.rows = qint64(mysql_num_rows(result));
    m.rowBytes = rowBytes(result);
    // The same once more, as a long-lived process searches again: the first
    // result is freed first, as the program lets its rows go.
    start = usage();
    // The usage is read before this call, so freeing the first result counts in the second
    // figures.
    mysql_free_result(result);
    result = db.store(statement);
    used = since(start);
    m.againCpuMs = used.cpuMs;
    m.againFaults = used.faults;
    mysql_free_result(result);
    print(m);
    return 0;
}

int probePeerMain(const Config& config, qint64 rows, const QString& statementFile) {
    QFile f(statementFile);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray statement = f.readAll();
    PeerGrid peer(config, Config::database(rows));
    if (!peer.ok())
        return 1;
    MemoryFigures m;
    // Only the memory figures and the row count are filled in here; the other pairs are printed
    // with their defaults.
    m.idle = resident().current;
    if (!peer.search(statement).ok())
        return 1;
    const Resident after = resident();
    m.current = after.current;
    m.peak = after.peak;
    m.rows = peer.rows();
    print(m);
    return 0;
}

MemoryFigures probeApp(const Config&, qint64 rows) {
    // The child is given only the mode and the row count. It inherits this process's environment,
    // where Config::fromEnvironment finds its values.
    return runChild({QStringLiteral("--probe-app"), QString::number(rows)});
}

namespace {
MemoryFigures runWithStatement(const char* mode, qint64 rows, const QByteArray& statement) {
    // The folder is deleted when this object goes, so it must outlive the child; runChild returns
    // only after the child has ended.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/statement.sql");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(statement) != statement.size())
        return {};
    // Closing writes out what is still buffered, so the child opens a complete statement.
    f.close();
    return runChild({QString::fromLatin1(mode), QString::number(rows), path});
}
} // namespace

MemoryFigures probeStore(const Config&, qint64 rows, const QByteArray& statement) {
    return runWithStatement("--probe-store", rows, statement);
}

MemoryFigures probePeer(const Config&, qint64 rows, const QByteArray& statement) {
    return runWithStatement("--probe-peer", rows, statement);
}

} // namespace bench
