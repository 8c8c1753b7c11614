#pragma once
#include "data/Errors.h"
#include "data/JournalFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

// A line of the journal that could not be written: the file and why.
class JournalError : public AppError {
  public:
    JournalError(QString message, QString file, QString reason)
        : AppError(std::move(message)), m_file(std::move(file)), m_reason(std::move(reason)) {}
    const QString& file() const { return m_file; }
    const QString& reason() const { return m_reason; }

  private:
    QString m_file, m_reason;
};

// The record of every correction statement sent: one CSV file a month,
// correcoes-AAAA-MM.csv in the journal folder, opened by spreadsheets as
// they are (UTF-8 with a byte-order mark, CRLF, ';' between fields). A
// statement's line goes to the system before the statement goes to the
// server ("enviada"), and a second line with the same id tells what the
// server did. Each line is chained to the one before by a hash, so that any
// later edit of the file shows; desks sharing a file take the system's lock
// around reading its last line and appending. A file that another program
// holds is never waited for: the lines go to a continuation file of this
// desk. Lines are only ever appended, and the file reaches the disk when the
// writing ends.
class CorrectionJournal {
  public:
    enum class Result { Sent, Written, NoRecord, ChangedElsewhere, Refused, Unknown };

    // Who sends the statements, and where to.
    struct Context {
        QString servidor, banco, filial;
    };

    // One statement and what became of it. Texts as the operator saw them;
    // null values as empty fields.
    struct Entry {
        QByteArray movmentId;
        QString numReceita;
        QByteArray dataVenda; // "AAAA-MM-DD HH:MM:SS" as the server sent it
        QString produto;
        std::optional<qint32> before, after;
        Result result = Result::Written;
        QString message;
        QByteArray sessao; // the server's id of the session that sent it
        QByteArray id;     // the statement's id, repeated by its settling line
    };

    // A statement sent whose outcome is not known yet.
    struct Unsettled {
        Entry entry;
        Context context;
        // Its row among the rows read, while they stay the same; -1 when not.
        qsizetype raw = -1;
    };

    static constexpr char kHeader[] = "data_hora;usuario;estacao;servidor;banco;filial;movment_id;"
                                      "num_receita;data_venda;produto;qtde_anterior;qtde_nova;"
                                      "resultado;mensagem;sessao;id;seq;hash";

    CorrectionJournal();
    ~CorrectionJournal();
    CorrectionJournal(const CorrectionJournal&) = delete;
    CorrectionJournal& operator=(const CorrectionJournal&) = delete;

    // The folder of the files. A folder chosen in the settings must exist;
    // the user's own default one is made when missing. Empty: no journal.
    void setFolder(const std::filesystem::path& folder, bool createIfMissing);
    const std::filesystem::path& folder() const { return m_folder; }
    bool enabled() const { return !m_folder.empty(); }

    // Who sends the next statements, and where to.
    void setContext(const Context& context) {
        m_context = context;
        m_who.clear();
    }
    const Context& context() const { return m_context; }
    // The clock of the lines (tests set it); the system's by default.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // The desk's name as lines and file names carry it.
    const QString& estacao();

    // Opens the file of the current month for appending, with the header
    // when it is empty. Throws JournalError naming the folder when it cannot
    // be written.
    void open();
    // A new statement id, unique across desks and runs.
    QByteArray newId();
    // Appends one line (its time taken now, in the file of that time's
    // month) and hands it to the system. Throws JournalError naming the
    // folder when it cannot.
    void append(const Entry& entry);
    // Makes what was appended reach the disk and closes the file. Throws as
    // above; close() never throws.
    void finish();
    void close() noexcept;

    // The file the last line went to, or the one that failed.
    QString fileText() const;
    // Once per file: the main file was held by another program and lines go
    // to this desk's continuation file. Empty when there is nothing to say.
    QString takeNotice();

    // Statements whose outcome is unknown: a lost connection, or a program
    // that ended while the server held them.
    std::vector<Unsettled>& unsettled() { return m_unsettled; }
    // The rows read were replaced: no unsettled statement points at them.
    void forgetRows();
    // Reads this desk's unsettled statements of the current and the previous
    // month from the files. Never throws: an unreadable file has none.
    void loadUnsettled();

    // A line's fields up to and including its id, with the separator after
    // it (`when` as "AAAA-MM-DD HH:MM:SS").
    static QByteArray lineBody(const QString& when, const QString& usuario, const QString& estacao,
                               const Context& context, const Entry& entry);
    // The file's name for a month, and of this desk's continuation k >= 2.
    static QString fileName(int year, int month);
    static QString continuationName(int year, int month, const QString& estacao, int k);
    // The folder as the operator would type it.
    QString folderText() const;

  private:
    enum class Stage { Opening, Appending, Finishing };
    [[noreturn]] void fail(int systemError, Stage stage);
    void openMonth(int year, int month, Stage stage);
    void openContinuation(Stage stage);
    bool tryFile(const std::filesystem::path& path, bool continuation, int& error);
    // The previous hash of the file's first line.
    QByteArray chainStart();
    void writeLine(const QByteArray& body);
    bool readLast(qint64 size, bool& torn, int& error);
    void ensureWho();

    std::filesystem::path m_folder;
    bool m_create = false;
    Context m_context;
    std::function<QDateTime()> m_clock;
    QString m_usuario, m_estacao;
    QByteArray m_who; // the fields from usuario to filial, as written
    QByteArray m_run; // this process's part of the ids
    quint64 m_counter = 0;
    qint64 m_second = std::numeric_limits<qint64>::min();
    QByteArray m_when;
    QDate m_day;

    JournalFile m_file;
    std::filesystem::path m_path; // of the file open, or the one that failed
    int m_month = -1;             // year * 12 + month - 1 of the file open
    bool m_continuation = false;
    QByteArray m_chainStart; // the previous hash of the file's first line
    // What this desk last appended: while the file keeps that size, no other
    // desk wrote since, and its last line need not be read again.
    qint64 m_knownSize = -1;
    qint64 m_lastSeq = 0;
    QByteArray m_lastHash;
    QString m_notice;
    std::vector<std::filesystem::path> m_noticed;
    std::vector<Unsettled> m_unsettled;
};
