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
void print(const MemoryFigures& m) {
    std::printf("probe idle=%lld current=%lld peak=%lld rows=%lld rowbytes=%lld\n",
                (long long)m.idle, (long long)m.current, (long long)m.peak, (long long)m.rows,
                (long long)m.rowBytes);
    std::fflush(stdout);
}

MemoryFigures runChild(const QStringList& args) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    MemoryFigures m;
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return m;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("probe "))
            continue;
        for (const QByteArray& item : line.mid(6).split(' ')) {
            const QByteArray key = item.left(item.indexOf('='));
            const qint64 v = item.mid(item.indexOf('=') + 1).toLongLong();
            if (key == "idle")
                m.idle = v;
            else if (key == "current")
                m.current = v;
            else if (key == "peak")
                m.peak = v;
            else if (key == "rows")
                m.rows = v;
            else if (key == "rowbytes")
                m.rowBytes = v;
        }
        m.ok = true;
    }
    return m;
}
} // namespace

int probeAppMain(const Config& config, BenchBoxes& boxes, qint64 rows) {
    QTemporaryDir dir;
    WindowBench window(config, boxes, Config::database(rows), dir.path());
    MemoryFigures m;
    m.idle = resident().current;
    if (!window.search().ok())
        return 1;
    const Resident after = resident();
    m.current = after.current;
    m.peak = after.peak;
    m.rows = window.rows();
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
    m.idle = resident().current;
    MYSQL_RES* result = db.store(statement);
    const Resident after = resident();
    m.current = after.current;
    m.peak = after.peak;
    m.rows = qint64(mysql_num_rows(result));
    m.rowBytes = rowBytes(result);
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
    return runChild({QStringLiteral("--probe-app"), QString::number(rows)});
}

namespace {
MemoryFigures runWithStatement(const char* mode, qint64 rows, const QByteArray& statement) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/statement.sql");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(statement) != statement.size())
        return {};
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
