// The journal as the program writes it, read back by the verifier an
// auditor runs: what one writes, the other must call intact, and a byte
// changed afterwards must show.
#include "data/CorrectionJournal.h"
#include "data/JournalVerifier.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {
std::filesystem::path pathOf(const QString& folder) {
#ifdef _WIN32
    return std::filesystem::path(folder.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(folder).toStdString());
#endif
}

QString findings(const JournalVerifier::Report& report) {
    QString out;
    for (const JournalFinding& f : report.findings)
        out += f.file + ':' + QString::number(f.line) + ": " + f.text + '\n';
    return out;
}

JournalVerifier::Report verify(const QString& folder) {
    JournalVerifier verifier;
    verifier.addFolder(folder);
    return verifier.run();
}

// Texts a sales database may hold: formulas, quotes, separators, line
// breaks, accents and characters beyond Latin-1.
struct Stored {
    const char* numReceita;
    const char* produto;
    const char* message;
};
constexpr Stored kStored[] = {
    {"310006", "Clonazepam 2 mg", ""},
    {"0001234", "=1+1", ""},
    {"3/2024", "+55 11 9999", "alterada; agora 5"},
    {"-2+3", "@SUM(A1:A2)", "linha\r\nquebrada"},
    {"'já citado", "\"aspas\" e ; separador", ""},
    {"\xEF\xBC\x9D"
     "1",
     "Diazepam 10 mg \xF0\x9F\x92\x8A", "\tcom tab"},
};
} // namespace

// Lines across a month's end, a settling line after each statement sent, and
// every kind of stored text: the verifier finds the set intact. A quantity
// edited by hand afterwards is found, named by its file and line.
TEST(JournalRoundTrip, WhatTheProgramWritesVerifiesIntact) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDateTime now(QDate(2024, 1, 31), QTime(23, 59, 50));
    CorrectionJournal journal;
    journal.setFolder(pathOf(dir.path()), false);
    journal.setContext(
        {QStringLiteral("10.0.0.5"), QStringLiteral("farmácia"), QStringLiteral("1")});
    journal.setClock([&now] { return now; });
    journal.open();
    for (const Stored& s : kStored) {
        CorrectionJournal::Entry e;
        e.movmentId = "42";
        e.numReceita = QString::fromUtf8(s.numReceita);
        e.dataVenda = "2024-01-30 10:00:00";
        e.produto = QString::fromUtf8(s.produto);
        e.before = 1;
        e.after = 2;
        e.sessao = "7";
        e.id = journal.newId();
        e.result = CorrectionJournal::Result::Sent;
        journal.append(e);
        e.result = CorrectionJournal::Result::ChangedElsewhere;
        e.message = QString::fromUtf8(s.message);
        journal.append(e);
        now = now.addSecs(3); // the last lines fall in February
    }
    journal.finish();

    const QString january = dir.path() + "/correcoes-2024-01.csv";
    const QString february = dir.path() + "/correcoes-2024-02.csv";
    ASSERT_TRUE(QFile::exists(january));
    ASSERT_TRUE(QFile::exists(february));
    const JournalVerifier::Report intact = verify(dir.path());
    EXPECT_EQ(intact.exitCode(), 0) << findings(intact).toStdString();
    EXPECT_EQ(intact.lines, 2 * qint64(std::size(kStored)));

    // One quantity changed by hand in January: "…;1;2;" becomes "…;1;9;".
    QFile file(january);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const qsizetype at = bytes.indexOf(";1;2;");
    ASSERT_GT(at, 0);
    bytes[at + 3] = '9';
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    const JournalVerifier::Report edited = verify(dir.path());
    EXPECT_EQ(edited.exitCode(), 1);
    bool named = false;
    for (const JournalFinding& f : edited.findings)
        named = named ||
                (f.kind == JournalFinding::Changed && f.file.contains("2024-01") && f.line > 1);
    EXPECT_TRUE(named) << findings(edited).toStdString();
}
