#pragma once
#include "bench/BenchBoxes.h"
#include "bench/BenchConfig.h"

#include <QString>

// Memory is measured in processes of their own, so that no measurement
// inherits another's heap or peak: the program's window searching once, the
// bare client library storing the same result, the conventional grid.
namespace bench {

struct MemoryFigures {
    bool ok = false;
    qint64 idle = 0;    // resident before the search (after the window was shown)
    qint64 current = 0; // resident after the search
    qint64 peak = 0;    // peak resident after the search
    qint64 rows = 0;
    qint64 rowBytes = 0; // the stored rows as the client library lays them out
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
