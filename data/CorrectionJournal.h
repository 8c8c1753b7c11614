#pragma once
#include <QByteArray>
#include <QString>
#include <filesystem>
#include <optional>

// The record of every correction statement sent: one CSV file a month,
// correcoes-AAAA-MM.csv in the journal folder, opened by spreadsheets as
// they are (UTF-8 with a byte-order mark, CRLF, ';' between fields).
// Lines are only ever appended, each handed to the system before the
// writing goes on, and the file reaches the disk when the writing ends.
class CorrectionJournal {
  public:
    enum class Result { Written, NoRecord, ChangedElsewhere, Refused };

    // Who sends the statements, and where to.
    struct Context {
        QString servidor, banco, filial;
    };

    // One statement and what became of it. Texts as the operator saw them;
    // null values as empty fields.
    struct Entry {
        QByteArrayView movmentId;
        QString numReceita;
        QByteArrayView dataVenda; // "AAAA-MM-DD HH:MM:SS" as the server sent it
        QString produto;
        std::optional<qint32> before, after;
        Result result = Result::Written;
        QString message;
    };

    static constexpr char kHeader[] = "data_hora;usuario;estacao;servidor;banco;filial;movment_id;"
                                      "num_receita;data_venda;produto;qtde_anterior;qtde_nova;"
                                      "resultado;mensagem";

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
    void setContext(const Context& context) { m_context = context; }

    // Opens this month's file for appending, with the header when it is new.
    // Throws AppError naming the folder when it cannot be written.
    void open();
    // Appends one line and hands it to the system. Throws AppError naming the
    // folder when it cannot.
    void append(const Entry& entry) {
        prepare(entry);
        record(entry.result, entry.message);
    }
    // The same in two steps, so that the line of a statement is made while
    // the server runs it: prepare() takes the time and the entry's texts (not
    // its result), record() completes the line with the outcome and hands it
    // to the system.
    void prepare(const Entry& entry);
    void record(Result result, const QString& message = {});
    // Makes what was appended reach the disk and closes the file. Throws as
    // above; close() never throws.
    void finish();
    void close() noexcept;

    // One line of the file, CRLF included (`when` as "AAAA-MM-DD HH:MM:SS").
    static QByteArray line(const QString& when, const QString& usuario, const QString& estacao,
                           const Context& context, const Entry& entry);
    // The file's name for a month.
    static QString fileName(int year, int month);
    // The folder as the operator would type it.
    QString folderText() const;

  private:
    enum class Stage { Opening, Appending, Finishing };
    [[noreturn]] void fail(int systemError, Stage stage);

    // "AAAA-MM-DD HH:MM:SS" of the current second: formatting the local
    // time costs more than the rest of a line.
    QByteArrayView now();

    std::filesystem::path m_folder;
    bool m_create = false;
    Context m_context;
    QString m_usuario, m_estacao;
    QByteArray m_who;  // the fields from usuario to filial, as written
    QByteArray m_line; // the line prepared
    qint64 m_second = -1;
    QByteArray m_when;
#ifdef _WIN32
    void* m_file = nullptr;
#else
    int m_file = -1;
#endif
};
