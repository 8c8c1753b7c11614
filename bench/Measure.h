#pragma once
#include <QList>
#include <chrono>

// Timing and memory readings of the benchmark.
namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename F> double timeMs(F&& action) {
    const auto start = Clock::now();
    action();
    return msSince(start);
}

double median(QList<double> values);

// CPU time of the whole process, all its threads (the window system's and the
// client library's included), in ms.
double processCpuMs();

// The process's CPU time split as the kernel counts it, all threads, and its
// minor page faults (each a first touch of a fresh page of memory).
struct Usage {
    double cpuMs = 0, userMs = 0, sysMs = 0;
    qint64 faults = 0;
};
Usage usage();

// Wall-clock and the process's CPU time of one run; ms < 0 when it failed.
struct Timing {
    double ms = -1;
    double cpuMs = -1;
    bool ok() const { return ms >= 0; }
};

template <typename F> Timing measure(F&& action) {
    const double cpu = processCpuMs();
    const auto start = Clock::now();
    if (!action())
        return {};
    const double ms = msSince(start);
    return {ms, processCpuMs() - cpu};
}

// Medians of repeated runs; a failed run makes the figure unknown.
struct Samples {
    QList<double> ms, cpuMs;
    bool failed = false;
    void add(const Timing& t) {
        failed = failed || !t.ok();
        ms.append(t.ms);
        cpuMs.append(t.cpuMs);
    }
    double medianMs() const { return failed || ms.isEmpty() ? -1 : median(ms); }
    double medianCpuMs() const { return failed || cpuMs.isEmpty() ? -1 : median(cpuMs); }
};

// Median of the ratios of runs made side by side: less swayed than the ratio
// of medians when the machine's load drifts during the measurement.
double pairedRatio(const Samples& a, const Samples& b);
// The same over the CPU times.
double pairedCpuRatio(const Samples& a, const Samples& b);

// The spread of the paired ratios: smallest and largest.
struct Spread {
    double low = -1, high = -1;
};
Spread pairedSpread(const Samples& a, const Samples& b);
Spread pairedCpuSpread(const Samples& a, const Samples& b);

// Resident memory of this process in bytes, from /proc/self/status.
struct Resident {
    qint64 current = 0; // VmRSS
    qint64 peak = 0;    // VmHWM
};
Resident resident();

} // namespace bench
