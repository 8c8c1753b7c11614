/*
 * Supplies the benchmark's CPU and memory readings, taken from the Linux kernel, and the
 * statistics made from them. The paired figures divide run i of one series by run i of the other,
 * then take the median or the extremes of those ratios. A result of -1 means the two series could
 * not be paired.
 */
#include "bench/Measure.h"

#include <QFile>
#include <algorithm>
#include <ctime>
#include <sys/resource.h>

namespace bench {

// Taken by value, so sorting leaves the caller's order alone, which pairing depends on. 4, 1, 3, 2
// gives 2.5; an empty list gives 0.
double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

Usage usage() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    // The total comes from the process clock and the split from getrusage, so user and system time
    // need not add up to it exactly.
    return {processCpuMs(), ms(ru.ru_utime), ms(ru.ru_stime), qint64(ru.ru_minflt)};
}

namespace {
// Pairs with a divisor of zero are left out, so the result may be shorter than the lists.
QList<double> ratios(const QList<double>& a, const QList<double>& b) {
    QList<double> out;
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i)
        if (b[i] > 0)
            out.append(a[i] / b[i]);
    return out;
}

// Unequal lengths are refused because run i would no longer stand beside its partner.
bool paired(const Samples& a, const Samples& b) {
    return !a.failed && !b.failed && a.ms.size() == b.ms.size() && !a.ms.isEmpty();
}
} // namespace

double pairedRatio(const Samples& a, const Samples& b) {
    return paired(a, b) ? median(ratios(a.ms, b.ms)) : -1;
}

double pairedCpuRatio(const Samples& a, const Samples& b) {
    return paired(a, b) ? median(ratios(a.cpuMs, b.cpuMs)) : -1;
}

namespace {
Spread spreadOf(const QList<double>& r) {
    if (r.isEmpty())
        return {};
    const auto [low, high] = std::minmax_element(r.begin(), r.end());
    return {*low, *high};
}
} // namespace

Spread pairedSpread(const Samples& a, const Samples& b) {
    return paired(a, b) ? spreadOf(ratios(a.ms, b.ms)) : Spread{};
}

Spread pairedCpuSpread(const Samples& a, const Samples& b) {
    return paired(a, b) ? spreadOf(ratios(a.cpuMs, b.cpuMs)) : Spread{};
}

Resident resident() {
    Resident r;
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return r;
    // "VmRSS:	  123456 kB"
    const auto kb = [](const QByteArray& line) {
        // The sample line gives 123456 * 1024 = 126418944 bytes.
        return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    };
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            r.current = kb(line);
        else if (line.startsWith("VmHWM:"))
            r.peak = kb(line);
    }
    return r;
}

} // namespace bench
