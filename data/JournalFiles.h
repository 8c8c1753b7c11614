#pragma once
#include <QByteArray>
#include <QString>
#include <filesystem>

// The journal's files: their names, their order and reading them.
namespace journalfiles {

// `correcoes-AAAA-MM.csv` (the month's main file, part 0) or
// `correcoes-AAAA-MM-<estacao>-<k>.csv` (a desk's continuation, part k >= 2).
struct Name {
    bool journal = false;
    int year = 0;
    int month = 0;
    QString desk;
    int part = 0;
    bool main() const { return journal && part == 0; }
};
Name parse(const QString& fileName);

// Months ascending; within a month the main file, then each desk's
// continuations in turn.
bool before(const Name& a, const Name& b);

// The whole file, read while other programs hold it open (Windows: every
// share mode granted). On failure `problem` says why, in Portuguese.
struct Content {
    bool ok = false;
    QByteArray bytes;
    QString problem;
};
Content read(const std::filesystem::path& path);

} // namespace journalfiles
