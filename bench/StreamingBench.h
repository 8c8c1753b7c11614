#pragma once
#include "bench/BenchBoxes.h"
#include "bench/BenchConfig.h"

// The search as its rows come (acerto-bench --streaming N): first screen,
// whole search's CPU, peak memory, the longest stall of the window's thread
// while reading, and the stop, each against the bare client library.
namespace bench {
int runStreaming(const Config& config, BenchBoxes& boxes, qint64 rows);
}
