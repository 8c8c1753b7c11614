/*
 * Turns folders, single files and server logs into one report of findings, in three passes over
 * data that run() hands along. The sources first become one list of files without repeats, sorted
 * into the journal's order. Each file is then checked while a record of the latest main file is
 * carried forward, which is why the sort has to come first. When logs were given, the lines
 * collected on the way are compared with the server's statements in both directions. All passes
 * append to the same report, and a source or log that cannot be read becomes a finding there
 * instead of ending the run.
 */
#include "data/JournalVerifier.h"

#include "data/JournalAudit.h"
#include "data/JournalChain.h"
#include "data/JournalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// On Windows the path goes through wide characters, since a narrow string would be read in the
// system's code page and accented names could break; elsewhere it takes the encoding QFile uses
// for file names.
std::filesystem::path toPath(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// The exact inverse of toPath, so that a name met while listing a folder still opens when it is
// turned back into a path.
QString fromPath(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

// `shown` has native separators and goes into messages, while `path` is the one opened.
// `fromFolder` decides how strictly a missing earlier month is taken.
struct Entry {
    QString shown;
    QString path;
    journalfiles::Name name;
    bool fromFolder = false;
};

// What the next files need of a main file already checked.
struct MainFile {
    QString shown;
    int year = 0, month = 0;
    // Stays false when the file could not be read or its format was not recognised; the files that
    // follow are then given no expected start.
    bool verifiable = false;
    bool unchained = false;
    QByteArray start, lastHash;
    int lastLine = 0;
    QByteArray hashes;
};

// For an unreadable main file this bare record is used as it is; after a check, checkFiles fills
// in the remaining fields.
MainFile mainFile(const Entry& e) {
    MainFile m;
    // Messages name the other file of the journal by its name alone.
    m.shown = QFileInfo(e.path).fileName();
    m.year = e.name.year;
    m.month = e.name.month;
    return m;
}

// A checked line together with its file, because the comparison with the logs runs over the lines
// of all files at once.
struct JournalLine {
    QString file;
    journalcheck::LineInfo info;
};

// A key is 14 characters, year first: "20240305143000" is shown as "2024-03-05 14:30:00". Any
// other length, the empty key included, gives the text for an unknown time.
QString shownTime(const QByteArray& key) {
    if (key.size() != 14)
        return QStringLiteral("hora desconhecida");
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(QString::fromLatin1(key.mid(0, 4)), QString::fromLatin1(key.mid(4, 2)),
             QString::fromLatin1(key.mid(6, 2)), QString::fromLatin1(key.mid(8, 2)),
             QString::fromLatin1(key.mid(10, 2)), QString::fromLatin1(key.mid(12, 2)));
}

// <run>-<n>: the run and n, n < 0 when the id has another shape.
std::pair<QByteArray, qint64> splitId(const QByteArray& id) {
    // The last dash separates the number, so a run may itself contain dashes: "a-b-12" gives "a-b"
    // and 12. Without a dash, or with its one dash in front, the whole id is returned as the run,
    // with -1.
    const qsizetype dash = id.lastIndexOf('-');
    bool ok = false;
    const qint64 n = dash > 0 ? id.mid(dash + 1).toLongLong(&ok) : -1;
    return {dash > 0 ? id.left(dash) : id, ok ? n : -1};
}

bool consecutive(const QByteArray& a, const QByteArray& b) {
    const auto [runA, nA] = splitId(a);
    const auto [runB, nB] = splitId(b);
    // The test on nA matters because a malformed id has the number -1: without it, "r-x" followed
    // by "r-0" would pass as consecutive.
    return nA >= 0 && runA == runB && nB == nA + 1;
}

// The files: a folder's journal files and the files named, each once, in
// the journal's order; files of other names last, as given.
QList<Entry> journalFiles(const QList<JournalVerifier::Source>& sources,
                          JournalVerifier::Report& report) {
    auto add = [&](JournalFinding::Kind kind, const QString& file, int line, const QString& text) {
        report.findings.append({kind, file, line, text});
    };
    QList<Entry> journal, others;
    QSet<QString> seen;
    for (const JournalVerifier::Source& source : sources) {
        if (!source.folder) {
            // Repeats are recognised by absolute path, with links not resolved. The first mention
            // wins: a file named before its folder keeps fromFolder false.
            const QString key = QFileInfo(source.path).absoluteFilePath();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            Entry e{QDir::toNativeSeparators(source.path), source.path,
                    journalfiles::parse(QFileInfo(source.path).fileName()), false};
            (e.name.journal ? journal : others).append(e);
            continue;
        }
        // With an error_code the iterator reports failure without throwing, so a bad folder
        // becomes a finding and the other sources are still processed.
        std::error_code error;
        std::filesystem::directory_iterator it(toPath(source.path), error);
        if (error) {
            const QString why =
                error == std::errc::no_such_file_or_directory ? QStringLiteral("a pasta não existe")
                : error == std::errc::permission_denied
                    ? QStringLiteral("sem permissão para ler a pasta")
                : error == std::errc::not_a_directory
                    ? QStringLiteral("não é uma pasta")
                    : QStringLiteral("a pasta não pôde ser lida (erro %1)").arg(error.value());
            add(JournalFinding::Unreadable, QDir::toNativeSeparators(source.path), 0, why);
            continue;
        }
        int found = 0;
        // A failing increment turns the iterator into the end iterator, so the loop stops and
        // `error` has to be looked at after it.
        for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
            const QString name = fromPath(it->path().filename());
            const journalfiles::Name parsed = journalfiles::parse(name);
            if (!parsed.journal)
                continue;
            const QString path = QDir(source.path).filePath(name);
            const QString key = QFileInfo(path).absoluteFilePath();
            // Counted before the test for repeats, so a folder whose journal files were all named
            // already is not reported as holding none.
            ++found;
            if (seen.contains(key))
                continue;
            seen.insert(key);
            journal.append({QDir::toNativeSeparators(path), path, parsed, true});
        }
        // The read error comes first, since a listing cut short cannot tell that the folder holds
        // no journal file. Files found before the error are still checked.
        if (error)
            add(JournalFinding::Unreadable, QDir::toNativeSeparators(source.path), 0,
                QStringLiteral("a pasta não pôde ser lida até o fim (erro %1)").arg(error.value()));
        else if (found == 0)
            add(JournalFinding::Unreadable, QDir::toNativeSeparators(source.path), 0,
                QStringLiteral("nenhum arquivo do diário (correcoes-AAAA-MM.csv) na pasta"));
    }
    // Folder listings come in no set order, and checkFiles compares a file with the main file met
    // last. The stable sort leaves names that compare equal in the order given.
    std::stable_sort(journal.begin(), journal.end(), [](const Entry& a, const Entry& b) {
        return journalfiles::before(a.name, b.name);
    });
    return journal + others;
}

// Each file in turn, against the main files before it; the lines' fields
// kept when `audit`.
QList<JournalLine> checkFiles(const QList<Entry>& journal, bool audit,
                              JournalVerifier::Report& report) {
    auto add = [&](JournalFinding::Kind kind, const QString& file, int line, const QString& text) {
        report.findings.append({kind, file, line, text});
    };
    QList<JournalLine> lines;
    // Holds just the latest main file, and is empty until one has been met. Continuation files do
    // not replace it.
    std::optional<MainFile> previousMain;
    bool chainedSeen = false;
    for (const Entry& e : journal) {
        const journalfiles::Content content = journalfiles::read(toPath(e.path));
        if (!content.ok) {
            add(JournalFinding::Unreadable, e.shown, 0, content.problem);
            // An unreadable main file still takes its place in the sequence. Otherwise the next
            // month would be compared with the month before the gap and wrongly reported as not
            // following it.
            if (e.name.main())
                previousMain = mainFile(e);
            continue;
        }
        journalcheck::Input in;
        in.shown = e.shown;
        in.bytes = content.bytes;
        // The fields of the lines are needed just for the comparison with the logs, so they are
        // not asked for when there are none.
        in.collectLines = audit;
        const QByteArray zeros = journalchain::zeroHash();
        if (e.name.main()) {
            if (!previousMain) {
                in.starts = zeros;
                if (e.fromFolder) {
                    in.startProblem = QStringLiteral("a primeira linha não começa a cadeia (64 "
                                                     "zeros) e não há na pasta arquivo de "
                                                     "mês anterior: faltam os arquivos dos meses "
                                                     "anteriores, o arquivo foi trocado, "
                                                     "ou a primeira linha foi alterada");
                } else {
                    in.startProblem =
                        QStringLiteral("a primeira linha segue um arquivo de mês anterior "
                                       "que não foi dado; as linhas foram conferidas entre si");
                    // A file named by itself may simply have come without the earlier months, so a
                    // start that does not match is marked as a note here.
                    in.startIsNote = true;
                }
            } else if (previousMain->verifiable) {
                const MainFile& p = *previousMain;
                // `starts` can hold several accepted hashes joined without a separator. After a
                // file without hashes the chain begins at the zeros; after one with no last hash,
                // either the zeros or that file's own start is accepted; otherwise the last hash
                // is the one start that fits.
                if (p.unchained)
                    in.starts = zeros;
                else if (p.lastHash.isEmpty())
                    in.starts = zeros + p.start;
                else
                    in.starts = p.lastHash;
                in.startProblem =
                    p.lastHash.isEmpty()
                        ? QStringLiteral(
                              "a primeira linha não segue %1: o arquivo do mês foi trocado, "
                              "ou a primeira linha foi alterada")
                              .arg(p.shown)
                        : QStringLiteral(
                              "a primeira linha não segue a última linha de %1 (linha %2): o "
                              "arquivo do mês foi trocado, a primeira linha foi alterada, ou "
                              "linhas foram removidas do fim de %1")
                              .arg(p.shown)
                              .arg(p.lastLine);
            }
        } else if (e.name.journal) {
            // A continuation belongs to the main file met last, if year and month agree. An
            // unreadable main file counts as present here: it has its own finding already, and the
            // start is then left unchecked.
            const bool hasMain = previousMain && previousMain->year == e.name.year &&
                                 previousMain->month == e.name.month;
            if (!hasMain) {
                // The number is padded with zeros, so March 2024 is named as
                // correcoes-2024-03.csv. The file's own lines are still checked below, without an
                // expected start.
                add(JournalFinding::Changed, e.shown, 0,
                    QStringLiteral(
                        "falta o arquivo principal do mês, correcoes-%1-%2.csv, que este "
                        "arquivo continua")
                        .arg(e.name.year, 4, 10, QChar(u'0'))
                        .arg(e.name.month, 2, 10, QChar(u'0')));
            } else if (previousMain->verifiable && !previousMain->unchained) {
                // A continuation may branch off after any line of the main file, or from the very
                // beginning, so the zeros and all of the main file's hashes are accepted. Several
                // continuations of one month are all held against the main file, not against one
                // another.
                in.starts = zeros + previousMain->hashes;
                in.startProblem =
                    QStringLiteral("a primeira linha não segue nenhuma linha de %1: o arquivo "
                                   "de continuação foi trocado, a primeira linha foi "
                                   "alterada, ou linhas foram removidas de %1")
                        .arg(previousMain->shown);
            }
        }

        journalcheck::Result result = journalcheck::check(in);
        if (result.format == journalcheck::Result::Unchained) {
            // The order of the files decides between note and change. With January unchained,
            // February chained and March unchained, January gets a note, but March is reported as
            // changed because hashes were already in use before it.
            if (chainedSeen)
                add(JournalFinding::Changed, e.shown, 1,
                    QStringLiteral(
                        "sem seq e hash depois de arquivos encadeados: o cabeçalho e as linhas "
                        "foram reescritos"));
            else
                add(JournalFinding::Note, e.shown, 1,
                    QStringLiteral(
                        "diário de uma versão anterior, sem seq e hash: as linhas não podem "
                        "ser conferidas"));
        }
        report.findings += result.findings;
        // Files of another format add nothing to the totals, and their lines take no part in the
        // comparison with the logs.
        if (result.format == journalcheck::Result::Chained) {
            chainedSeen = true;
            ++report.files;
            report.lines += result.dataLines;
            for (journalcheck::LineInfo& info : result.lines)
                lines.append({e.shown, std::move(info)});
        }
        if (e.name.main()) {
            MainFile m = mainFile(e);
            m.unchained = result.format == journalcheck::Result::Unchained;
            // An unchained file counts as verifiable, because what must follow it is known: a
            // chain that begins at the zeros.
            m.verifiable = m.unchained || result.format == journalcheck::Result::Chained;
            m.start = result.start;
            m.lastHash = result.lastHash;
            m.lastLine = result.lastLine;
            // The hashes are moved out, so `result.hashes` must not be read after this point.
            m.hashes = std::move(result.hashes);
            previousMain = std::move(m);
        }
    }

    return lines;
}

// The server's trace against the journal.
void compareWithLogs(const QStringList& logs, const QList<JournalLine>& lines,
                     JournalVerifier::Report& report) {
    auto add = [&](JournalFinding::Kind kind, const QString& file, int line, const QString& text) {
        report.findings.append({kind, file, line, text});
    };
    // The log's name stays with the statement because the finding gives a line number within that
    // log.
    struct Seen {
        journalaudit::Statement statement;
        QString log;
    };
    QList<Seen> statements;
    // Logs may overlap, so a statement is kept once by its id, under the first log that holds it.
    QSet<QByteArray> seenIds;
    QByteArray first, last;
    for (const QString& path : logs) {
        const QString shown = QDir::toNativeSeparators(path);
        const journalfiles::Content content = journalfiles::read(toPath(path));
        if (!content.ok) {
            add(JournalFinding::Unreadable, shown, 0, content.problem);
            continue;
        }
        const journalaudit::Log log = journalaudit::parse(content.bytes);
        // A log with a date but no statement is accepted: it still widens the period in which sent
        // lines are expected to have been seen.
        if (log.first.isEmpty() && log.statements.isEmpty()) {
            add(JournalFinding::Unreadable, shown, 0,
                QStringLiteral(
                    "não é um registro do servidor (nenhuma data nem instrução do acerto)"));
            continue;
        }
        // The keys compare as text in time order. An empty key sorts below every other, so `first`
        // needs guards against it, while `last` can start empty without one.
        if (!log.first.isEmpty() && (first.isEmpty() || log.first < first))
            first = log.first;
        if (log.last > last)
            last = log.last;
        for (const journalaudit::Statement& s : log.statements) {
            if (seenIds.contains(s.id))
                continue;
            seenIds.insert(s.id);
            statements.append({s, shown});
        }
    }
    report.statements = int(statements.size());

    // An id counts as present whatever result its line gives. `settled` keeps the results other
    // than "enviada", a later line replacing an earlier one with the same id.
    QSet<QByteArray> journalIds;
    QHash<QByteArray, QByteArray> settled;
    for (const JournalLine& l : lines) {
        journalIds.insert(l.info.id);
        if (l.info.result != "enviada")
            settled.insert(l.info.id, l.info.result);
    }

    // Statements the server saw that no line names: lines removed or a tail cut.
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const Seen& s = statements[i];
        if (journalIds.contains(s.statement.id))
            continue;
        // Neighbouring missing statements are reported together: r-5, r-6 and r-7 from one log
        // give one finding for 3 statements, placed at the line of r-5. A change of log, a gap in
        // the numbers or an id found in the journal ends the group.
        qsizetype end = i;
        while (end + 1 < statements.size() &&
               !journalIds.contains(statements[end + 1].statement.id) &&
               statements[end + 1].log == s.log &&
               consecutive(statements[end].statement.id, statements[end + 1].statement.id))
            ++end;
        const QString desk = QString::fromUtf8(s.statement.desk);
        if (end == i) {
            add(JournalFinding::Changed, s.log, s.statement.line,
                QStringLiteral(
                    "o servidor recebeu a instrução %1 da estação %2 (%3), que falta no diário")
                    .arg(QString::fromLatin1(s.statement.id), desk, shownTime(s.statement.when)));
        } else {
            const Seen& e = statements[end];
            add(JournalFinding::Changed, s.log, s.statement.line,
                QStringLiteral(
                    "o servidor recebeu %1 instruções da estação %2, de %3 a %4 (%5 a %6), que "
                    "faltam no diário")
                    .arg(end - i + 1)
                    .arg(desk, QString::fromLatin1(s.statement.id),
                         QString::fromLatin1(e.statement.id), shownTime(s.statement.when),
                         shownTime(e.statement.when)));
        }
        // The loop's own increment then steps past the group, so none of its statements is
        // reported again.
        i = end;
    }

    // Lines sent, within the log's period, that the server never saw; the
    // lines of one run one after another are said once.
    int outside = 0;
    // The pointers refer to elements of `lines`, which is not changed while they are in use.
    QList<const JournalLine*> unseen;
    for (const JournalLine& l : lines) {
        if (l.info.result != "enviada" || seenIds.contains(l.info.id))
            continue;
        const QByteArray when = journalaudit::timeKey(l.info.when);
        // Both ends of the period count as inside. A line whose time gives no key cannot be
        // placed, so it is counted as outside. If the logs held no date at all there is no period,
        // and every unmatched line goes on to `unseen`.
        if (!first.isEmpty() && (when.isEmpty() || when < first || when > last)) {
            ++outside;
            continue;
        }
        unseen.append(&l);
    }
    for (qsizetype i = 0; i < unseen.size(); ++i) {
        const JournalLine& l = *unseen[i];
        qsizetype end = i;
        // Grouped as the statements above, but within one journal file: unseen r-2, r-3 and r-5
        // give one finding for the first two and another for r-5.
        while (end + 1 < unseen.size() && unseen[end + 1]->file == l.file &&
               consecutive(unseen[end]->info.id, unseen[end + 1]->info.id))
            ++end;
        if (end == i) {
            // The outcome is looked up by id over all the lines, so it may come from another file.
            // The grouped message leaves outcomes out.
            const QByteArray outcome = settled.value(l.info.id);
            add(JournalFinding::Changed, l.file, l.info.line,
                QStringLiteral("linha enviada (id %1) que o servidor não registrou; %2")
                    .arg(QString::fromUtf8(l.info.id),
                         outcome.isEmpty()
                             ? QStringLiteral("nenhuma linha diz o resultado")
                             : QStringLiteral("resultado: %1").arg(QString::fromUtf8(outcome))));
        } else {
            const JournalLine& e = *unseen[end];
            add(JournalFinding::Changed, l.file, l.info.line,
                QStringLiteral("%1 linhas enviadas, ids %2 a %3 (linhas %4 a %5), que o servidor "
                               "não registrou")
                    .arg(end - i + 1)
                    .arg(QString::fromUtf8(l.info.id), QString::fromUtf8(e.info.id))
                    .arg(l.info.line)
                    .arg(e.info.line));
        }
        i = end;
    }
    // `outside` grows just when `first` is known, so the period in this note has a beginning to
    // show.
    if (outside > 0)
        add(JournalFinding::Note, QString(), 0,
            QStringLiteral(
                "%1 linhas enviadas fora do período do registro do servidor (%2 a %3) não "
                "foram comparadas")
                .arg(outside)
                .arg(shownTime(first), shownTime(last)));
}

} // namespace

// The add methods just record what was asked; nothing on disk is touched until run().
void JournalVerifier::addFolder(const QString& path) {
    m_sources.append({path, true});
}

void JournalVerifier::addFile(const QString& path) {
    m_sources.append({path, false});
}

void JournalVerifier::addAuditLog(const QString& path) {
    m_auditLogs.append(path);
}

int JournalVerifier::Report::exitCode() const {
    bool unreadable = false;
    for (const JournalFinding& f : findings) {
        // A change outranks an unreadable file wherever it stands in the list: Unreadable followed
        // by Changed gives 1. Notes alone leave the code at 0.
        if (f.kind == JournalFinding::Changed)
            return 1;
        unreadable = unreadable || f.kind == JournalFinding::Unreadable;
    }
    return unreadable ? 2 : 0;
}

JournalVerifier::Report JournalVerifier::run() const {
    Report report;
    const QList<Entry> journal = journalFiles(m_sources, report);
    // Without logs the lines are not collected, and the report's count of statements stays at 0.
    const QList<JournalLine> lines = checkFiles(journal, !m_auditLogs.isEmpty(), report);
    if (!m_auditLogs.isEmpty())
        compareWithLogs(m_auditLogs, lines, report);
    return report;
}
