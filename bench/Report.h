#pragma once
#include "bench/Measure.h"
#include "bench/MemoryProbe.h"

#include <QtGlobal>

// The figures of one size and their printing.
namespace bench {

struct SizeResult {
    qint64 rows = 0;
    int searchRepeats = 0;
    Samples search, searchFloor;
    MemoryFigures appMemory, storeMemory;
    qint64 floorRows = 0;
    double scrollMs = -1, scrollFloorMs = -1;
    double passMs = -1;
    int writtenRows = 0;
    Samples write, writeFloor;
};

// The machine the figures come from: cores and load.
void printMachine(const char* when);
void printResult(const SizeResult& r);
// One line per size and figure, for the summary at the end.
void printSummary(const QList<SizeResult>& results);

} // namespace bench
