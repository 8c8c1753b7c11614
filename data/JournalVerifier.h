#pragma once
#include "data/JournalFileCheck.h"

#include <QList>
#include <QString>

// Checks a set of journal files as one journal: each file's lines, each
// month's file against the month before, each continuation file against its
// month's main file; and, given the server's audit log, the statements the
// server saw against the lines of the journal.
class JournalVerifier {
  public:
    // Every journal file of the folder (correcoes-AAAA-MM*.csv).
    void addFolder(const QString& path);
    // One file, by any name.
    void addFile(const QString& path);
    void addAuditLog(const QString& path);

    struct Report {
        QList<JournalFinding> findings;
        int files = 0;      // journal files checked
        qint64 lines = 0;   // their data lines
        int statements = 0; // statements of acerto found in the audit logs
        // 0 intact, 1 something changed, 2 something could not be read.
        int exitCode() const;
    };
    Report run() const;

    struct Source {
        QString path;
        bool folder = false;
    };

  private:
    QList<Source> m_sources;
    QStringList m_auditLogs;
};
