#include "data/CorrectionJournal.h"
#include "data/Errors.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using Result = CorrectionJournal::Result;

const CorrectionJournal::Context kContext{QStringLiteral("192.168.0.10"),
                                          QStringLiteral("farmácia"), QStringLiteral("1")};

CorrectionJournal::Entry entry() {
    CorrectionJournal::Entry e;
    e.movmentId = "123";
    e.numReceita = QStringLiteral("310006");
    e.dataVenda = "2024-03-10 12:00:00";
    e.produto = QStringLiteral("Clonazepam 2 mg");
    e.before = 1;
    e.after = 3;
    return e;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString thisMonthsFile(const QString& folder) {
    const QDate today = QDate::currentDate();
    return folder + '/' + CorrectionJournal::fileName(today.year(), today.month());
}

std::filesystem::path pathOf(const QString& folder) {
#ifdef _WIN32
    return std::filesystem::path(folder.toStdWString()); // not through the ANSI code page
#else
    return std::filesystem::path(QFile::encodeName(folder).toStdString());
#endif
}
} // namespace

// One line per statement, byte for byte: UTF-8, ';' between fields, CRLF;
// a field with ';', '"' or a line break quoted, its quotes doubled; null
// values empty; each result in its words, a refusal with its message.
TEST(CorrectionJournal, LineBytes) {
    const QByteArray head = "2024-03-10 15:04:05;maria;BALCÃO-1;192.168.0.10;farmácia;1;123;";
    const struct {
        const char* what;
        std::function<void(CorrectionJournal::Entry&)> change;
        QByteArray tail; // after movment_id
    } cases[] = {
        {"written", [](auto&) {}, "310006;2024-03-10 12:00:00;Clonazepam 2 mg;1;3;gravada;\r\n"},
        {"accents", [](auto& e) { e.produto = QStringLiteral("Ação Çé º"); },
         "310006;2024-03-10 12:00:00;A\xC3\xA7\xC3\xA3o \xC3\x87\xC3\xA9 "
         "\xC2\xBA;1;3;gravada;\r\n"},
        {"separator", [](auto& e) { e.produto = QStringLiteral("Diazepam; 10 mg"); },
         "310006;2024-03-10 12:00:00;\"Diazepam; 10 mg\";1;3;gravada;\r\n"},
        {"quotes", [](auto& e) { e.produto = QStringLiteral("Diazepam \"10\" mg"); },
         "310006;2024-03-10 12:00:00;\"Diazepam \"\"10\"\" mg\";1;3;gravada;\r\n"},
        {"line breaks", [](auto& e) { e.produto = QStringLiteral("Linha 1\r\nLinha 2\nfim\r"); },
         "310006;2024-03-10 12:00:00;\"Linha 1\r\nLinha 2\nfim\r\";1;3;gravada;\r\n"},
        {"nulls",
         [](auto& e) {
             e.numReceita.clear();
             e.dataVenda = {};
             e.before.reset();
             e.after.reset();
         },
         ";;Clonazepam 2 mg;;;gravada;\r\n"},
        {"negative and extreme values",
         [](auto& e) {
             e.before = -5;
             e.after = std::numeric_limits<qint32>::min();
         },
         "310006;2024-03-10 12:00:00;Clonazepam 2 mg;-5;-2147483648;gravada;\r\n"},
        {"no record", [](auto& e) { e.result = Result::NoRecord; },
         "310006;2024-03-10 12:00:00;Clonazepam 2 mg;1;3;sem registro;\r\n"},
        {"changed elsewhere",
         [](auto& e) {
             e.result = Result::ChangedElsewhere;
             e.message = QStringLiteral("A quantidade da receita nº \"310006\" foi alterada (agora "
                                        "3); a quantidade dela não foi gravada.");
         },
         "310006;2024-03-10 12:00:00;Clonazepam 2 mg;1;3;alterada por outro programa;\"A "
         "quantidade da receita n\xC2\xBA \"\"310006\"\" foi alterada (agora 3); a quantidade dela "
         "n\xC3\xA3o foi gravada.\"\r\n"},
        {"refused",
         [](auto& e) {
             e.result = Result::Refused;
             e.message = QStringLiteral("Transacao: Quantidade recusada");
         },
         "310006;2024-03-10 12:00:00;Clonazepam 2 mg;1;3;recusada pelo servidor;Transacao: "
         "Quantidade recusada\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CorrectionJournal::Entry e = entry();
        c.change(e);
        EXPECT_EQ(CorrectionJournal::line(QStringLiteral("2024-03-10 15:04:05"),
                                          QStringLiteral("maria"), QStringLiteral("BALCÃO-1"),
                                          kContext, e)
                      .toStdString(),
                  (head + c.tail).toStdString());
    }
}

// A new month's file begins with the byte-order mark and the header; opening
// it again appends, with no second header, and never rewrites a line.
TEST(CorrectionJournal, FileOfTheMonth) {
    EXPECT_EQ(CorrectionJournal::fileName(2026, 3), QStringLiteral("correcoes-2026-03.csv"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/diário/acerto");
    CorrectionJournal journal;
    journal.setFolder(pathOf(folder), true); // the user's own folder is made
    journal.setContext(kContext);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    journal.open();
    journal.append(entry());
    journal.finish();
    journal.open();
    journal.append(entry());
    journal.finish();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QByteArray bytes = fileBytes(thisMonthsFile(folder));
    const QByteArray header = QByteArray("\xEF\xBB\xBF") + CorrectionJournal::kHeader + "\r\n";
    EXPECT_EQ(std::string(CorrectionJournal::kHeader),
              "data_hora;usuario;estacao;servidor;banco;filial;movment_id;num_receita;"
              "data_venda;produto;qtde_anterior;qtde_nova;resultado;mensagem");
    ASSERT_TRUE(bytes.startsWith(header)) << bytes.constData();
    const QList<QByteArray> lines = bytes.mid(header.size()).split('\n');
    ASSERT_EQ(lines.size(), 3) << "two lines and the empty rest";
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(lines[i].endsWith(";123;310006;2024-03-10 12:00:00;Clonazepam 2 mg;1;3;"
                                      "gravada;\r"))
            << lines[i].constData();
        EXPECT_TRUE(lines[i].contains(";192.168.0.10;farm\xC3\xA1"
                                      "cia;1;"));
        // The local time of the statement, to the second.
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(lines[i].left(20)),
                                                     QStringLiteral("yyyy-MM-dd HH:mm:ss;"));
        EXPECT_TRUE(when.isValid() && before <= when && when <= after) << lines[i].constData();
    }
}

// A journal that cannot be written is refused when it is opened, with the
// folder named: a chosen folder that does not exist (it is not made), a path
// that is a file. A line that cannot be written says the rest is pending.
TEST(CorrectionJournal, RefusalsNameTheFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.path() + QStringLiteral("/arquivo"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        const char* what;
        QString folder;
        bool create;
        QString reason;
    } cases[] = {
        {"missing chosen folder", dir.path() + QStringLiteral("/não existe"), false,
         QStringLiteral("a pasta não existe")},
        {"a file", file.fileName(), true, QStringLiteral("a pasta não existe")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CorrectionJournal journal;
        journal.setFolder(pathOf(c.folder), c.create);
        try {
            journal.open();
            ADD_FAILURE() << "opened";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("O diário das correções não pode ser gravado na "
                                                  "pasta \"%1\" (%2). Nenhuma quantidade foi "
                                                  "gravada; as correções continuam pendentes.")
                                       .arg(c.folder, c.reason));
        }
        EXPECT_FALSE(QDir(c.folder).exists() && !c.create);
    }

    // A disk that fills up: the month's file stands for /dev/full.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), thisMonthsFile(dir.path())));
    CorrectionJournal journal;
    journal.setFolder(pathOf(dir.path()), false);
    journal.open();
    try {
        journal.append(entry());
        ADD_FAILURE() << "appended";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("O diário das correções não pode ser gravado na "
                                              "pasta \"%1\" (o disco está cheio). As correções "
                                              "seguintes não foram gravadas e continuam "
                                              "pendentes.")
                                   .arg(dir.path()));
    }
}
