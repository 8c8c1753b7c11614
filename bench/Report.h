#pragma once
#include "bench/Measure.h"
#include "bench/MemoryProbe.h"
#include "bench/WindowBench.h"

#include <QtGlobal>

// The figures of one size and their printing.
namespace bench {

struct SizeResult {
    qint64 rows = 0;
    bool durable = false; // the server flushes its log at every commit
    int searchRepeats = 0;
    Samples search, searchFloor, searchPeer;
    Samples firstJump, peerJump; // Ctrl+End right after a search
    Samples firstDrag;           // the scroll bar dragged to the end instead
    MemoryFigures appMemory, storeMemory, peerMemory;
    // The first search of fresh processes, the program's and the floor's in
    // turn, each with its memory: the figures the operator pays.
    QList<MemoryFigures> appProbes, storeProbes;
    Samples firstSearch, firstFloor;
    qint64 floorRows = 0;
    Samples firstJumpFloor, firstDragFloor; // the same over floorRows
    double scrollMs = -1, scrollFloorMs = -1;
    WindowBench::Scrolling scrolling, scrollingFloor;
    double idleApplyMs = -1;
    int writtenRows = 0;
    Samples apply, applyWhole, applyTail, writeFloor;
};

// The machine the figures come from: cores and load.
void printMachine(const char* when);
void printResult(const SizeResult& r);
// Where the first search's CPU goes, in the program and in the floor.
void printFreshParts(const SizeResult& r);
// One line per size and figure, for the summary at the end.
void printSummary(const QList<SizeResult>& results);

} // namespace bench
