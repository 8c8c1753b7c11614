#pragma once
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <algorithm>

// What the benchmark runs against, from the environment that scripts/bench
// sets. The data of every database covers the days of 2024 for branch 1.
namespace bench {

struct Config {
    QByteArray host = "127.0.0.1";
    QByteArray port = "3308";
    QByteArray user = "root";
    QByteArray password;
    QList<qint64> sizes{100000, 1000000}; // ACERTO_BENCH_SIZES
    int repeats = 5;                      // ACERTO_BENCH_REPEATS
    int scrollRepaints = 200;
    int scrollKeys = 30; // presses of each scrolling key
    int writtenRows = 1000;
    int writeRoundsAsked = 40; // ACERTO_BENCH_WRITE_ROUNDS
    QByteArray branch = "1";
    QDate start{2024, 1, 1};
    QDate end{2024, 12, 31};
    qint64 floorRows = 100; // the database the scrolling floor is read from

    static Config fromEnvironment();
    static QByteArray database(qint64 rows) { return "bench_" + QByteArray::number(rows); }
    // Repeats of the searches: at a million rows at least 7, which the paired
    // CPU ratio needs to be resolved to a per cent or two.
    int searchRepeats(qint64 rows) const {
        return rows >= 1000000 ? std::max(repeats, 7) : repeats;
    }
    // Rounds of the writing: each starts from a search, which above 100,000
    // rows takes the server tens of seconds, so there at most 8.
    int writeRounds(qint64 rows) const {
        return rows > 100000 ? std::min(writeRoundsAsked, 8) : writeRoundsAsked;
    }
};

// Writes a settings file for `database` into `dir` and returns its path.
QString writeSettings(const Config& config, const QByteArray& database, const QString& dir);

} // namespace bench
