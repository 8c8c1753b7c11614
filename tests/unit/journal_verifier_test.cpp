// The journal's verifier against copies of a journal tampered with as people
// do: a cell edited, lines removed, inserted, swapped, a tail cut, a file
// saved again by a spreadsheet, a month's file swapped, a continuation file
// that does not follow. The journals are made by a small writer of the
// tests' own that follows the journal's format, not by acerto's.
#include "data/JournalAudit.h"
#include "data/JournalCsv.h"
#include "data/JournalFiles.h"
#include "data/JournalVerifier.h"
#include "support/JournalFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace journalfixture;

// Prefix of the ids that CAIXA-1's rows carry. An id is this prefix, a hyphen and a number, and
// the same id ties a row marked enviada to its result row and to the tagged statement in the audit
// log. Both prefixes must stay defined above kAuditLog, which is built from them during static
// initialisation and would otherwise read them before they are set.
const QByteArray kRunA = "0123456789abcdef";
const QByteArray kRunB = "fedcba9876543210";

// The folder as the writer leaves it: April (one desk, one line holding a line
// break), May shared by two desks whose lines interleave, and desk CAIXA-2's
// continuation of May, begun when the main file had 6 lines.
struct Journal {
    // Keyed by file name. A case that takes a file away has to remove its key, because write()
    // produces a file for whatever entry the map still holds.
    QMap<QString, FileImage> files;
    // aprilLast keeps the hash of April's last row, so that a case can append a further row that
    // really does continue the chain.
    QByteArray aprilLast, mayHashes[9];

    Journal() {
        FileImage april;
        // The chain starts from zeros here and nowhere else in the fixture. append() reads h as
        // the hash to follow and leaves the new row's hash in it, so the order of these calls is
        // the order of the chain.
        QByteArray h = kZeros;
        append(april, row("2026-04-02 10:00:01", "CAIXA-1", kRunA + "-1", "enviada"), h);
        append(april, row("2026-04-02 10:00:01", "CAIXA-1", kRunA + "-1", "gravada", {}, "'=1+1"),
               h);
        append(april, row("2026-04-03 09:00:00", "CAIXA-1", kRunA + "-2", "enviada"), h);
        append(april,
               row("2026-04-03 09:00:00", "CAIXA-1", kRunA + "-2", "recusada pelo servidor",
                   "O servidor recusou; \"motivo\":\r\nlinha dois"),
               h);
        aprilLast = h;
        files.insert(QStringLiteral("correcoes-2026-04.csv"), april);

        FileImage may;
        // h is not reset between the months: May's first row follows April's last one. This link
        // is what lets a cut at April's end show up as a finding against May.
        mayHashes[0] = h;
        const QByteArray a = kRunA + "-3", b = kRunB + "-1", c = kRunA + "-4", d = kRunB + "-2";
        append(may, row("2026-05-04 08:00:00", "CAIXA-1", a, "enviada"), h);
        mayHashes[1] = h;
        append(may, row("2026-05-04 08:00:00", "CAIXA-2", b, "enviada"), h);
        mayHashes[2] = h;
        append(may, row("2026-05-04 08:00:01", "CAIXA-1", a, "gravada"), h);
        mayHashes[3] = h;
        // The message holds a semicolon and so has to be quoted. Code that splits this row at bare
        // semicolons gets one field too many.
        append(may, row("2026-05-04 08:00:01", "CAIXA-2", b, "sem registro", "x;y"), h);
        mayHashes[4] = h;
        append(may, row("2026-05-05 08:00:00", "CAIXA-1", c, "enviada"), h);
        mayHashes[5] = h;
        append(may, row("2026-05-05 08:00:01", "CAIXA-1", c, "gravada"), h);
        mayHashes[6] = h;
        // The chain forks here. May's seventh row and the continuation's first row both follow the
        // hash of May's sixth row, so the continuation hangs from the middle of the main file and
        // not from its end.
        const QByteArray continuationStart = h;
        append(may, row("2026-05-06 08:00:00", "CAIXA-1", kRunA + "-5", "enviada"), h);
        mayHashes[7] = h;
        append(may, row("2026-05-06 08:00:01", "CAIXA-1", kRunA + "-5", "gravada"), h);
        mayHashes[8] = h;
        files.insert(QStringLiteral("correcoes-2026-05.csv"), may);

        FileImage more;
        // Going back to the saved hash is what makes this file a valid continuation. With h as May
        // left it, the file would follow the eighth row instead of the sixth.
        h = continuationStart;
        append(more, row("2026-05-06 08:00:00", "CAIXA-2", d, "enviada"), h);
        append(more, row("2026-05-06 08:00:01", "CAIXA-2", d, "gravada"), h);
        files.insert(QStringLiteral("correcoes-2026-05-CAIXA-2-2.csv"), more);
    }

    // operator[] on a QMap inserts a default entry for a missing key, so calling this accessor, or
    // the two after it, once the file has been removed would bring the file back.
    FileImage& april() { return files[QStringLiteral("correcoes-2026-04.csv")]; }
    FileImage& may() { return files[QStringLiteral("correcoes-2026-05.csv")]; }
    FileImage& more() { return files[QStringLiteral("correcoes-2026-05-CAIXA-2-2.csv")]; }

    // Writes the images as they stand, tampered or not, replacing files of the same name and
    // leaving other files in the folder alone. It has to return void because ASSERT_TRUE returns
    // from the function; a failed open ends this method, not the test that called it.
    void write(const QString& folder) const {
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            // Declared inside the loop so that each file is flushed and closed by its destructor
            // before the next one is opened, and before a verifier reads the folder.
            QFile f(folder + '/' + it.key());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(it.value().bytes());
        }
    }
};

// Findings as the program prints them, one a line, with the file's name only.
std::string shown(const JournalVerifier::Report& report) {
    QStringList out;
    for (const JournalFinding& f : report.findings) {
        QString text = QFileInfo(f.file).fileName();
        // A finding about a whole file, such as one saved again by another program, has no line
        // above zero and is shown with the name alone.
        if (f.line > 0)
            text += QStringLiteral(":%1").arg(f.line);
        // The nota prefix makes the kind part of the compared text, so a test fails if a note
        // turns into an accusation or the reverse. The file name was stripped of its folder
        // because temporary folders differ from run to run.
        text += QStringLiteral(": ") +
                (f.kind == JournalFinding::Note ? QStringLiteral("nota: ") : QString()) + f.text;
        out << text;
    }
    return out.join(u'\n').toStdString();
}

std::string lines(const QStringList& expected) {
    return expected.join(u'\n').toStdString();
}

// Writes the journal to a new folder, so a file dropped from the map is truly absent on disk. The
// folder is deleted on return, which is fine because the report is complete by then; audit logs
// are given by path and must outlive the call in the caller's own folder.
JournalVerifier::Report verifyFolder(const Journal& journal, const QStringList& audit = {}) {
    QTemporaryDir dir;
    journal.write(dir.path());
    JournalVerifier v;
    v.addFolder(dir.path());
    for (const QString& log : audit)
        v.addAuditLog(log);
    return v.run();
}

// One way of tampering and the whole report it must give. Findings are listed in the order the
// verifier reports them, and an empty list stands for a report with nothing in it.
struct Case {
    const char* name;
    std::function<void(Journal&)> tamper;
    int exitCode;
    QStringList findings;
};

const QString kMay = QStringLiteral("correcoes-2026-05.csv");
const QString kApril = QStringLiteral("correcoes-2026-04.csv");
const QString kMore = QStringLiteral("correcoes-2026-05-CAIXA-2-2.csv");

// Splits at every semicolon, quoted or not, so the index is right only when no earlier field holds
// one. The cases that set field 17, the hash, therefore pick rows without a message. The index
// must lie within the row. Latin-1 both here and in the callers' toLatin1() carries the bytes
// through unchanged.
QString replaceField(const QByteArray& line, int index, const QByteArray& value) {
    QList<QByteArray> f = line.split(';');
    f[index] = value;
    return QString::fromLatin1(f.join(';'));
}

TEST(JournalVerifier, FindsEachKindOfTamperingOnceWhereItIs) {
    const QString mayEnd = QStringLiteral("a primeira linha não segue a última linha de ");
    const QList<Case> cases = {
        {"intact: two desks interleaved in the shared file, a continuation that follows",
         [](Journal&) {},
         0,
         {}},
        {"a cell edited",
         [](Journal& j) { j.may().lines[4] = replaceField(j.may().lines[4], 11, "30").toLatin1(); },
         1,
         {kMay + ":5: linha alterada"}},
        {"a line's hash alone edited",
         [](Journal& j) {
             // The new value has the length of a hash but belongs to no row. The next row still
             // follows the hash that stood here before, and the single expected finding means that
             // it must not be blamed for that.
             j.may().lines[3] = replaceField(j.may().lines[3], 17, QByteArray(64, 'a')).toLatin1();
         },
         1,
         {kMay + ":4: linha alterada"}},
        {"a line's seq edited",
         [](Journal& j) { j.may().lines[3] = replaceField(j.may().lines[3], 16, "99").toLatin1(); },
         1,
         {kMay + ":4: linha alterada"}},
        {"a line deleted",
         [](Journal& j) { j.may().lines.removeAt(3); },
         1,
         {kMay + ":4: 1 linha removida antes desta (seq 3)"}},
        {"two lines deleted",
         [](Journal& j) {
             j.may().lines.removeAt(3);
             j.may().lines.removeAt(3);
         },
         1,
         {kMay + ":4: 2 linhas removidas antes desta (seq 3 a 4)"}},
        {"the first line deleted",
         [](Journal& j) { j.may().lines.removeAt(1); },
         1,
         {kMay + ":2: 1 linha removida antes desta (seq 1)"}},
        {"a forged line inserted",
         [](Journal& j) {
             QByteArray h = "forged";
             FileImage scratch;
             append(scratch, row("2026-05-04 09:00:00", "CAIXA-1", kRunA + "-99", "gravada"), h);
             j.may().lines.insert(3, replaceField(scratch.lines[1], 16, "3").toLatin1());
         },
         1,
         {kMay + ":4: linha inserida"}},
        {"a line copied in again",
         [](Journal& j) { j.may().lines.insert(6, j.may().lines[2]); },
         1,
         {kMay + ":7: linha inserida: cópia da linha 3"}},
        {"two lines swapped",
         [](Journal& j) { j.may().lines.swapItemsAt(4, 5); },
         1,
         {kMay + ":5: linha fora de ordem (seq 5 onde se esperava a seq 4)"}},
        {"a line moved later",
         [](Journal& j) {
             const QByteArray l = j.may().lines.takeAt(2);
             j.may().lines.insert(6, l);
         },
         1,
         {kMay + ":7: linha fora de ordem (seq 2 onde se esperava a seq 7)"}},
        {"a line moved two places down",
         [](Journal& j) {
             const QByteArray l = j.may().lines.takeAt(2);
             j.may().lines.insert(4, l);
         },
         1,
         {kMay + ":5: linha fora de ordem (seq 2 onde se esperava a seq 5)"}},
        {"a line moved up",
         [](Journal& j) {
             const QByteArray l = j.may().lines.takeAt(7);
             j.may().lines.insert(4, l);
         },
         1,
         {kMay + ":5: linha fora de ordem (seq 7 onde se esperava a seq 4)"}},
        {"April's tail cut",
         [](Journal& j) { j.april().lines.removeLast(); },
         1,
         {kMay + ":2: " + mayEnd +
          "correcoes-2026-04.csv (linha 4): o arquivo do mês foi trocado, a primeira "
          "linha foi alterada, ou linhas foram removidas do fim de correcoes-2026-04.csv"}},
        {"a line appended to April by hand",
         [](Journal& j) {
             // The row starts from April's true last hash and has its own hash spoilt afterwards,
             // as when someone types a line and cannot work out the hash. May still follows the
             // record before it, so May's first line is reported too.
             QByteArray h = j.aprilLast;
             append(j.april(), row("2026-04-30 10:00:00", "CAIXA-1", kRunA + "-77", "gravada"), h);
             j.april().lines.last() =
                 replaceField(j.april().lines.last(), 17, QByteArray(64, 'b')).toLatin1();
         },
         1,
         {kApril + ":7: linha alterada ou acrescentada por outro programa",
          kMay + ":2: " + mayEnd +
              "correcoes-2026-04.csv (linha 7): o arquivo do mês foi trocado, a primeira "
              "linha foi alterada, ou linhas foram removidas do fim de correcoes-2026-04.csv"}},
        {"May's file saved again like Excel: no mark, LF, quoting changed",
         [](Journal& j) {
             // What changes here is the form of the file and not one value in it. The expected
             // report has a single finding for the whole file and none for its rows, so the check
             // of the hashes must not depend on the mark, the line ends or the quoting.
             FileImage& m = j.may();
             m.bom = false;
             m.eol = "\n";
             for (QByteArray& l : m.lines) {
                 // Taken apart with the journal's own parser because one message holds a quoted
                 // semicolon; a plain split would cut that value in two and change the contents as
                 // well as the quoting.
                 QList<QByteArray> f = journalcsv::fields(l);
                 for (QByteArray& v : f)
                     v = '"' + v.replace("\"", "\"\"") + '"';
                 l = f.join(';');
             }
         },
         1,
         {kMay +
          ": gravado de novo por outro programa: sem a marca de início (BOM), linhas terminadas só "
          "com LF em vez de CR LF, aspas mudadas"}},
        {"May's dates rewritten by a spreadsheet, line after line",
         [](Journal& j) {
             for (qsizetype i = 1; i < j.may().lines.size(); ++i)
                 j.may().lines[i] =
                     replaceField(j.may().lines[i], 0, "04/05/2026 08:00").toLatin1();
         },
         // The first line cannot tell an edit from a file that does not follow.
         1,
         {kMay + ":2: " + mayEnd +
              "correcoes-2026-04.csv (linha 5): o arquivo do mês foi trocado, a primeira "
              "linha foi alterada, ou linhas foram removidas do fim de correcoes-2026-04.csv",
          kMay + ":3: linhas 3 a 9 alteradas"}},
        {"no line break after the last line",
         [](Journal& j) { j.more().finalEol = false; },
         1,
         {kMore + ": gravado de novo por outro programa: sem quebra de linha no fim"}},
        {"May's file swapped for another May",
         [](Journal& j) {
             // The two rows chain correctly to each other but start from a hash no other file
             // holds. The fault therefore shows only at the joints: May does not follow April, and
             // the continuation finds no row in this May to follow.
             FileImage other;
             QByteArray h = QByteArray(64, 'c');
             append(other, row("2026-05-04 08:00:00", "CAIXA-1", kRunA + "-3", "enviada"), h);
             append(other, row("2026-05-04 08:00:01", "CAIXA-1", kRunA + "-3", "gravada"), h);
             j.may() = other;
         },
         1,
         {kMay + ":2: " + mayEnd +
              "correcoes-2026-04.csv (linha 5): o arquivo do mês foi trocado, a primeira "
              "linha foi alterada, ou linhas foram removidas do fim de correcoes-2026-04.csv",
          kMore +
              ":2: a primeira linha não segue nenhuma linha de correcoes-2026-05.csv: o arquivo de "
              "continuação foi trocado, a primeira linha foi alterada, ou linhas foram removidas "
              "de "
              "correcoes-2026-05.csv"}},
        {"April's file gone from the folder",
         [](Journal& j) { j.files.remove(kApril); },
         1,
         {kMay +
          ":2: a primeira linha não começa a cadeia (64 zeros) e não há na pasta arquivo de mês "
          "anterior: faltam os arquivos dos meses anteriores, o arquivo foi trocado, ou a primeira "
          "linha foi alterada"}},
        {"May's main file cut after the line the continuation follows",
         [](Journal& j) { j.may().lines = j.may().lines.mid(0, 6); },
         1,
         {kMore +
          ":2: a primeira linha não segue nenhuma linha de correcoes-2026-05.csv: o arquivo de "
          "continuação foi trocado, a primeira linha foi alterada, ou linhas foram removidas de "
          "correcoes-2026-05.csv"}},
        {"a continuation file that starts from elsewhere",
         [](Journal& j) {
             // The main file is untouched. The replacement continuation is sound in itself, but
             // its first row starts from a hash that no row of May has.
             FileImage other;
             QByteArray h = QByteArray(64, 'd');
             append(other, row("2026-05-06 08:00:00", "CAIXA-2", kRunB + "-2", "enviada"), h);
             j.more() = other;
         },
         1,
         {kMore +
          ":2: a primeira linha não segue nenhuma linha de correcoes-2026-05.csv: o arquivo de "
          "continuação foi trocado, a primeira linha foi alterada, ou linhas foram removidas de "
          "correcoes-2026-05.csv"}},
        {"a continuation whose month has lost its main file",
         [](Journal& j) {
             // April goes as well, which leaves the continuation as the only file in the folder.
             // The missing main file is named once, with no further finding about the row the
             // continuation ought to follow.
             j.files.remove(kMay);
             j.files.remove(kApril);
         },
         1,
         {kMore +
          ": falta o arquivo principal do mês, correcoes-2026-05.csv, que este arquivo continua"}},
        {"the header edited",
         [](Journal& j) { j.may().lines[0].replace("qtde_nova", "quantidade"); },
         1,
         {kMay + ":1: cabeçalho alterado"}},
        {"a file emptied",
         [](Journal& j) {
             // No lines, no mark and no line end give a file of zero bytes. The continuation now
             // has no row to follow either, yet the empty main file is the one finding expected.
             j.may() = FileImage{{}, false, "", false};
         },
         1,
         {kMay + ":1: arquivo vazio: nem o cabeçalho ficou"}},
        {"a file of the earlier unchained journal before the chained ones",
         [](Journal& j) {
             // March sorts before April, where the chain begins from zeros, so rows without seq
             // and hash are believable here: the report carries a note and the exit code stays 0.
             FileImage old;
             old.lines = {
                 "data_hora;usuario;estacao;servidor;banco;filial;movment_id;num_receita;data_"
                 "venda;"
                 "produto;qtde_anterior;qtde_nova;resultado;mensagem",
                 "2026-03-01 10:00:00;maria;CAIXA-1;h;b;1;9;;2026-03-01 09:00:00;p;1;2;gravada;"};
             j.files.insert(QStringLiteral("correcoes-2026-03.csv"), old);
         },
         0,
         {QStringLiteral(
             "correcoes-2026-03.csv:1: nota: diário de uma versão anterior, sem seq e hash: as "
             "linhas não podem ser conferidas")}},
        {"a chained file rewritten without seq and hash",
         [](Journal& j) {
             // The same old header, but in June, after files that are chained. Position is what
             // makes the difference: here the missing columns count as tampering and the exit code
             // is 1.
             FileImage old;
             old.lines = {"data_hora;usuario;estacao;servidor;banco;filial;movment_id;num_receita;"
                          "data_venda;"
                          "produto;qtde_anterior;qtde_nova;resultado;mensagem"};
             j.files.insert(QStringLiteral("correcoes-2026-06.csv"), old);
         },
         1,
         {QStringLiteral(
             "correcoes-2026-06.csv:1: sem seq e hash depois de arquivos encadeados: o cabeçalho "
             "e as linhas foram reescritos")}},
        {"a file that is not a journal",
         [](Journal& j) {
             // A header that is not the journal's cannot be judged at all, so the exit code is 2
             // and not 1, although the other files in the folder are intact.
             j.files.insert(QStringLiteral("correcoes-2026-06.csv"), FileImage{{"a;b;c", "1;2;3"}});
         },
         2,
         {QStringLiteral(
             "correcoes-2026-06.csv: não é um arquivo do diário (o cabeçalho não é o do diário)")}},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that one case's tampering cannot reach the next.
        Journal journal;
        c.tamper(journal);
        const JournalVerifier::Report report = verifyFolder(journal);
        EXPECT_EQ(shown(report), lines(c.findings)) << c.name;
        EXPECT_EQ(report.exitCode(), c.exitCode) << c.name;
    }
}

TEST(JournalVerifier, CountsTheFilesAndLinesOfAnIntactJournal) {
    const JournalVerifier::Report report = verifyFolder(Journal());
    // The continuation counts as a file of its own. Rows are counted as records, without headers:
    // April gives 4 although its last record takes two lines of the file.
    EXPECT_EQ(report.files, 3);
    EXPECT_EQ(report.lines, 4 + 8 + 2);
}

TEST(JournalVerifier, FilesGivenOneByOneAreCheckedInTheJournalsOrder) {
    QTemporaryDir dir;
    Journal journal;
    journal.write(dir.path());
    JournalVerifier v;
    // Given out of order, May alone first: it still follows April.
    v.addFile(dir.filePath(kMore));
    v.addFile(dir.filePath(kMay));
    v.addFile(dir.filePath(kApril));
    EXPECT_EQ(shown(v.run()), "");

    // May without April: it follows a file not given, which is said, not held against it.
    JournalVerifier alone;
    // May's first row follows a hash that is not zeros and that nothing given can explain. With
    // files named one by one this is a note and exit code 0, whereas a whole folder lacking April
    // is a finding with exit code 1.
    alone.addFile(dir.filePath(kMay));
    const JournalVerifier::Report report = alone.run();
    EXPECT_EQ(shown(report),
              lines({kMay + QStringLiteral(":2: nota: a primeira linha segue um arquivo de mês "
                                           "anterior que não foi dado; as linhas foram "
                                           "conferidas entre si")}));
    EXPECT_EQ(report.exitCode(), 0);
}

TEST(JournalVerifier, WhatCannotBeReadEndsInTwo) {
    QTemporaryDir dir;
    struct Unreadable {
        const char* name;
        std::function<void(JournalVerifier&)> add;
        QString finding;
    };
    // The same absent path serves as a folder and as a file, and the wording must tell the two
    // apart. Nothing is written to dir, so it also serves as the folder that exists but holds no
    // journal.
    const QString missing = dir.filePath(QStringLiteral("nada"));
    const QList<Unreadable> cases = {
        {"no such folder", [&](JournalVerifier& v) { v.addFolder(missing); },
         QStringLiteral("nada: a pasta não existe")},
        {"no such file", [&](JournalVerifier& v) { v.addFile(missing); },
         QStringLiteral("nada: o arquivo não existe")},
        {"a folder without journal files", [&](JournalVerifier& v) { v.addFolder(dir.path()); },
         QFileInfo(dir.path()).fileName() +
             QStringLiteral(": nenhum arquivo do diário (correcoes-AAAA-MM.csv) na pasta")},
    };
    for (const Unreadable& c : cases) {
        JournalVerifier v;
        c.add(v);
        const JournalVerifier::Report report = v.run();
        EXPECT_EQ(shown(report), lines({c.finding})) << c.name;
        EXPECT_EQ(report.exitCode(), 2) << c.name;
    }
}

TEST(JournalFiles, NamesAndOrder) {
    const journalfiles::Name main = journalfiles::parse(QStringLiteral("correcoes-2026-05.csv"));
    EXPECT_TRUE(main.main());
    // The desk's name may itself hold a hyphen and digits, so the part number is what follows the
    // last hyphen: PC-01-2 is part 2 of desk PC-01.
    const journalfiles::Name more =
        journalfiles::parse(QStringLiteral("correcoes-2026-05-PC-01-2.csv"));
    EXPECT_TRUE(more.journal);
    EXPECT_EQ(more.desk, QStringLiteral("PC-01"));
    EXPECT_EQ(more.part, 2);
    // Names that come close: a month above 12, part 1 where a continuation starts at 2, another
    // extension, text before the prefix, and a desk without a part number.
    for (const char* other :
         {"correcoes-2026-13.csv", "correcoes-2026-05-PC-1.csv", "correcoes-2026-05.xlsx",
          "copia de correcoes-2026-05.csv", "correcoes-2026-05-PC.csv"})
        EXPECT_FALSE(journalfiles::parse(QString::fromLatin1(other)).journal) << other;
    const journalfiles::Name april = journalfiles::parse(QStringLiteral("correcoes-2026-04.csv"));
    const journalfiles::Name more3 =
        journalfiles::parse(QStringLiteral("correcoes-2026-05-PC-01-3.csv"));
    const journalfiles::Name nextYear =
        journalfiles::parse(QStringLiteral("correcoes-2027-01.csv"));
    // The order runs by year and month, then the main file before its continuations, then by part
    // number. January 2027 must come after May 2026, which a comparison of months alone would
    // reverse.
    EXPECT_TRUE(journalfiles::before(april, main));
    EXPECT_TRUE(journalfiles::before(main, more));
    EXPECT_TRUE(journalfiles::before(more, more3));
    EXPECT_TRUE(journalfiles::before(more3, nextYear));
    EXPECT_FALSE(journalfiles::before(more, main));
}

TEST(JournalCsv, RecordsSpanQuotedLineBreaksAndFieldsUnquote) {
    // Three records on four lines. The first has a quoted semicolon, doubled quotes and a line
    // break inside quotes, and ends in CR LF; the second ends in LF alone; the third has no line
    // end.
    const QByteArray text = "a;\"b;\"\"c\"\"\r\nd\";e\r\nf;g\nh";
    const QList<journalcsv::Record> records = journalcsv::split(text);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].line, 1);
    EXPECT_TRUE(records[0].crlf);
    EXPECT_EQ(records[1].line, 3);
    EXPECT_FALSE(records[1].crlf);
    EXPECT_EQ(records[2].line, 4);
    EXPECT_FALSE(records[2].ended);
    // begin and end leave out the line terminator, so the last field is e without a trailing CR
    // LF.
    const QByteArray first = text.mid(records[0].begin, records[0].end - records[0].begin);
    const QList<QByteArray> fields = journalcsv::fields(first);
    EXPECT_EQ(fields, (QList<QByteArray>{"a", "b;\"c\"\r\nd", "e"}));
    // Joining gives back the same bytes, so quotes are put round the field that needs them and not
    // round a or e.
    EXPECT_EQ(journalcsv::join(fields), first);
}

// A server_audit log as MariaDB writes it, with statements of two desks and
// one of another program.
const QByteArray kAuditLog =
    "20260504 08:00:00,db,acerto,10.0.0.5,41,0,CONNECT,farmacia,,0\n"
    "20260504 08:00:00,db,acerto,10.0.0.5,41,7,QUERY,farmacia,'/* acerto CAIXA-1 " +
    kRunA +
    "-3 */ UPDATE movment SET qtde=3 WHERE id=1234',0\n"
    "20260504 08:00:00,db,acerto,10.0.0.6,42,8,QUERY,farmacia,'/* acerto CAIXA-2 " +
    kRunB +
    "-1 */ UPDATE movment SET qtde=3 WHERE id=1234',0\n"
    "20260504 08:10:00,db,outro,10.0.0.9,43,9,QUERY,farmacia,'UPDATE movment SET qtde=9',0\n"
    "20260505 08:00:00,db,acerto,10.0.0.5,44,10,QUERY,farmacia,'/* acerto CAIXA-1 " +
    kRunA +
    "-4 */ UPDATE movment SET qtde=3 WHERE id=1234',0\n"
    "20260506 08:00:00,db,acerto,10.0.0.5,44,11,QUERY,farmacia,'/* acerto CAIXA-1 " +
    kRunA +
    "-5 */ UPDATE movment SET qtde=3 WHERE id=1234',0\n"
    "20260506 08:00:00,db,acerto,10.0.0.6,45,12,QUERY,farmacia,'/* acerto CAIXA-2 " +
    kRunB +
    "-2 */ UPDATE movment SET qtde=3 WHERE id=1234',0\n"
    "20260506 09:00:00,db,acerto,10.0.0.6,45,0,DISCONNECT,farmacia,,0\n";

TEST(JournalAudit, ReadsTheStatementsOfAcertoAndThePeriod) {
    const journalaudit::Log log = journalaudit::parse(kAuditLog);
    ASSERT_EQ(log.statements.size(), 5);
    EXPECT_EQ(log.statements[1].desk, "CAIXA-2");
    EXPECT_EQ(log.statements[1].id, kRunB + "-1");
    EXPECT_EQ(log.statements[1].line, 3);
    EXPECT_EQ(log.statements[1].when, "20260504080000");
    // The period comes from the whole log and not just from acerto's statements: it opens with the
    // connect line and closes with the disconnect line at 09:00, an hour after the last statement.
    EXPECT_EQ(log.first, "20260504080000");
    EXPECT_EQ(log.last, "20260506090000");
}

TEST(JournalAudit, ListsWhatTheServerSawAndTheJournalLacksAndTheReverse) {
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("server_audit.log"));
    struct AuditCase {
        const char* name;
        std::function<void(Journal&, QByteArray&)> change;
        QStringList findings;
    };
    // April's two rows marked enviada, of 2 and 3 April, lie before the log begins on 4 May, so
    // the server's silence about them proves nothing. April is left alone in these cases, so they
    // all expect this note.
    const QString outside =
        QStringLiteral(": nota: 2 linhas enviadas fora do período do registro do servidor "
                       "(2026-05-04 08:00:00 a 2026-05-06 09:00:00) não foram comparadas");
    const QList<AuditCase> cases = {
        {"each sent line seen by the server", [](Journal&, QByteArray&) {}, {outside}},
        {"May's tail cut: the server saw two statements the journal lacks",
         [](Journal& j, QByteArray&) {
             // Keeps the header and seq 1 to 4, which drops ids -4 and -5 of CAIXA-1. The
             // continuation must go too, or its first row would be reported for following nothing.
             // With no later file left, the chain alone cannot show the cut; the server's log
             // does.
             j.may().lines = j.may().lines.mid(0, 5);
             j.files.remove(kMore);
         },
         {QStringLiteral(
              "server_audit.log:5: o servidor recebeu 2 instruções da estação CAIXA-1, de ") +
              kRunA + "-4 a " + kRunA +
              "-5 (2026-05-05 08:00:00 a 2026-05-06 08:00:00), que faltam no diário",
          QStringLiteral("server_audit.log:7: o servidor recebeu a instrução ") + kRunB +
              "-2 da estação CAIXA-2 (2026-05-06 08:00:00), que falta no diário",
          outside}},
        {"two statements in a row the server never saw",
         [](Journal&, QByteArray& log) {
             log.replace("-4 */", "-x */");
             log.replace("-5 */", "-x */");
         },
         {kMay + QStringLiteral(":6: 2 linhas enviadas, ids ") + kRunA + "-4 a " + kRunA +
              "-5 (linhas 6 a 8), que o servidor não registrou",
          outside}},
        {"a statement the server never saw",
         [](Journal&, QByteArray& log) { log.replace("-2 */", "-x */"); },
         {kMore + QStringLiteral(":2: linha enviada (id ") + kRunB +
              "-2) que o servidor não registrou; resultado: gravada",
          outside}},
    };
    for (const AuditCase& c : cases) {
        Journal journal;
        QByteArray log = kAuditLog;
        c.change(journal, log);
        QFile f(logPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(log);
        // Closed before the verifier runs, so that the log is wholly on disk when it is read.
        f.close();
        const JournalVerifier::Report report = verifyFolder(journal, {logPath});
        EXPECT_EQ(shown(report), lines(c.findings)) << c.name;
        // The note about April is in every list and does not raise the exit code, so a second
        // entry means there is a real finding and the code must be 1.
        EXPECT_EQ(report.exitCode(), c.findings.size() > 1 ? 1 : 0) << c.name;
    }

    JournalVerifier v;
    v.addFolder(dir.path());
    v.addAuditLog(dir.filePath(QStringLiteral("sem-registro.log")));
    EXPECT_EQ(v.run().exitCode(), 2);
}

#ifdef ACERTO_DIARIO_EXE
// The program as an auditor runs it: its exit code and its lines.
TEST(JournalVerifierProgram, ExitCodesAndLines) {
    QTemporaryDir intact, tampered, empty;
    Journal journal;
    journal.write(intact.path());
    // Must come after the write to intact: the same journal object is changed and then written to
    // the other folder, leaving the two differing in one cell.
    journal.may().lines[4] = replaceField(journal.may().lines[4], 11, "30").toLatin1();
    journal.write(tampered.path());
    QFile notJournal(empty.filePath(QStringLiteral("correcoes-2026-05.csv")));
    ASSERT_TRUE(notJournal.open(QIODevice::WriteOnly));
    notJournal.write("nome;valor\r\n");
    notJournal.close();
    // One call of the program. An empty line means that only the exit code is checked, as for the
    // wrong command lines, which must end in 2.
    struct Run {
        QStringList args;
        int exitCode;
        QString line; // a line the output holds
    };
    // The program prints paths with the platform's own separators, while QTemporaryDir gives
    // forward slashes; without the conversion the text would not match on Windows.
    const QString mayTampered = QDir::toNativeSeparators(tampered.filePath(kMay));
    const QList<Run> runs = {
        {{"verificar", intact.path()},
         0,
         QStringLiteral("Diário íntegro: 3 arquivo(s), 14 linha(s) conferidos.")},
        {{"verificar", intact.filePath(kMay), intact.filePath(kApril)},
         0,
         QStringLiteral("Diário íntegro: 2 arquivo(s), 12 linha(s) conferidos.")},
        {{"verificar", tampered.path()}, 1, mayTampered + QStringLiteral(":5: linha alterada")},
        {{"verificar", empty.path()},
         2,
         QDir::toNativeSeparators(empty.filePath(kMay)) +
             QStringLiteral(": não é um arquivo do diário (o cabeçalho não é o do diário)")},
        {{"verificar", empty.filePath(QStringLiteral("nada"))},
         2,
         QStringLiteral("o arquivo não existe")},
        {{"verificar", intact.path(), "--auditoria"}, 2, QString()},
        {{"verificar", "--desconhecida"}, 2, QString()},
        {{}, 2, QString()},
    };
    for (const Run& r : runs) {
        QProcess tool;
        tool.start(QStringLiteral(ACERTO_DIARIO_EXE), r.args);
        // Also false when the program could not be started, so a wrong path to the executable
        // stops the test here instead of showing up as an odd exit code.
        ASSERT_TRUE(tool.waitForFinished(30000));
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        EXPECT_EQ(tool.exitCode(), r.exitCode) << r.args.join(' ').toStdString() << "\n"
                                               << out.toStdString();
        if (!r.line.isEmpty()) {
            EXPECT_TRUE(out.contains(r.line)) << out.toStdString();
        }
    }
}
#endif

#ifdef _WIN32
// Excel opens the journal for writing and shares reading only: the verifier,
// which asks for no write, still reads it.
TEST(JournalVerifierWindows, ReadsAFileHeldOpenWithoutWriteSharing) {
    QTemporaryDir dir;
    Journal journal;
    journal.write(dir.path());
    const std::wstring path = QDir::toNativeSeparators(dir.filePath(kMay)).toStdWString();
    // Stands in for the spreadsheet: it has write access and lets others open the file for reading
    // alone. A reader must in turn allow sharing for writing, or Windows refuses its open because
    // of the write access already held here.
    const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // An ordinary open for writing is refused, as acerto's writer meets it.
    const HANDLE writer =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Shows that the lock is really in force. If this open succeeded, the reads that follow would
    // prove nothing about a file held by another program.
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    // The reader is tried by itself first, so that a failure reports its own problem text; the
    // verifier then goes over the whole folder with the file still held.
    const journalfiles::Content content = journalfiles::read(std::filesystem::path(path));
    EXPECT_TRUE(content.ok) << content.problem.toStdString();
    EXPECT_EQ(content.bytes, journal.may().bytes());
    JournalVerifier v;
    v.addFolder(dir.path());
    EXPECT_EQ(v.run().exitCode(), 0);
    // Released before dir goes out of scope, since Windows will not delete a file held without
    // delete sharing. The checks after the handle was obtained are EXPECT and not ASSERT, so a
    // failed one still reaches this line.
    CloseHandle(held);
}
#endif

} // namespace
