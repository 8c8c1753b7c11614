#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// One finding of the journal's verifier, for the operator: the file, its line
// (0: the file as a whole) and what was found, in Portuguese.
struct JournalFinding {
    enum Kind {
        Changed,    // the journal is not as acerto wrote it
        Unreadable, // a file or log that could not be read as one
        Note        // said for the reader's sake; nothing wrong
    };
    Kind kind = Changed;
    QString file;
    int line = 0;
    QString text;
};

// The checks within one journal file: its mark, header, line endings and
// quoting, and each line's seq and hash against the one before.
namespace journalcheck {

struct Input {
    QString shown;        // the file as messages name it
    QByteArray bytes;     // the whole file
    QByteArray starts;    // hashes the first line may follow, 64 characters each; empty: any
    QString startProblem; // said when the first line follows none of them
    bool startIsNote = false;
    bool collectLines = false; // keep each line's fields for the audit log
};

// A line's fields that the server's trace is compared with.
struct LineInfo {
    int line = 0;
    QByteArray when, desk, result, id;
};

struct Result {
    enum Format { Chained, Unchained, NotJournal, Unverifiable };
    Format format = NotJournal;
    QList<JournalFinding> findings;
    int dataLines = 0;
    QByteArray start;      // what the first line followed, when it did
    QByteArray lastHash;   // the last line's stored hash; empty without lines
    int lastLine = 0;      // the file's line of it
    QByteArray hashes;     // every line's stored hash, 64 characters each
    QList<LineInfo> lines; // when collectLines
};

Result check(const Input& input);

} // namespace journalcheck
