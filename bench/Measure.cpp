#include "bench/Measure.h"

#include <QFile>
#include <algorithm>
#include <ctime>

namespace bench {

double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double pairedRatio(const Samples& a, const Samples& b) {
    if (a.failed || b.failed || a.ms.size() != b.ms.size() || a.ms.isEmpty())
        return -1;
    QList<double> ratios;
    for (qsizetype i = 0; i < a.ms.size(); ++i)
        ratios.append(b.ms[i] > 0 ? a.ms[i] / b.ms[i] : 0);
    return median(ratios);
}

Resident resident() {
    Resident r;
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return r;
    // "VmRSS:	  123456 kB"
    const auto kb = [](const QByteArray& line) {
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
