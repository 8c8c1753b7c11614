#pragma once
#include "bench/BenchBoxes.h"
#include "bench/BenchConfig.h"

#include <QString>

// The first search of a fresh process and its memory are measured in
// processes of their own, so that no measurement inherits another's heap,
// loaded code or peak: the program's window searching once by F3, the bare
// client library storing the same result, the conventional grid. Each then
// searches once more, the same, as the repeated searches of a long-lived
// process do.
namespace bench {

struct MemoryFigures {
    bool ok = false;
    qint64 idle = 0;    // resident before the search (after the window was shown)
    qint64 current = 0; // resident after the search
    qint64 peak = 0;    // peak resident after the search
    qint64 rows = 0;
    qint64 rowBytes = 0; // the stored rows as the client library lays them out
    // The first search: from F3 to the first screen painted (the program),
    // or mysql_real_query and mysql_store_result (the floor), in a process
    // connected and, for the program, with its window shown.
    double cpuMs = -1, userMs = -1, sysMs = -1, wallMs = -1;
    qint64 faults = -1;
    // The program's parts: the rows read, the views taking them in, the paint.
    double readCpuMs = -1, viewCpuMs = -1, paintCpuMs = -1;
    // The second search in the same process, and its faults.
    double againCpuMs = -1;
    qint64 againFaults = -1;
};

// Entry points of the children.
int probeAppMain(const Config& config, BenchBoxes& boxes, qint64 rows);
int probeStoreMain(const Config& config, qint64 rows, const QString& statementFile);
int probePeerMain(const Config& config, qint64 rows, const QString& statementFile);

// Runs a child for `rows` and reads its figures.
MemoryFigures probeApp(const Config& config, qint64 rows);
MemoryFigures probeStore(const Config& config, qint64 rows, const QByteArray& statement);
MemoryFigures probePeer(const Config& config, qint64 rows, const QByteArray& statement);

} // namespace bench
