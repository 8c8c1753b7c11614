// The server's own trace of the corrections: MariaDB's server_audit plugin
// logs each statement with the comment that names its journal line, and the
// verifier compares that log with the journal.
#include "data/JournalVerifier.h"
#include "support/DbFixture.h"
#include "support/JournalFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace testdb;
using namespace journalfixture;

namespace {

// Compares a real audit log with a hand-built journal whose differences from it are known
// beforehand. The fixture loads the plugin and unloads it again after the test. In between, the
// test logs three tagged updates, stops the logging, writes a month's CSV and runs the verifier
// over both. The audit settings are global to the server, so they would outlast the test without
// the teardown.
class JournalAuditTest : public DbTest {
  protected:
    void TearDown() override {
        if (!m_installed)
            return;
        // errorOf returns the error as text, ignored here, so the uninstall is still tried when
        // switching off fails.
        admin().errorOf("SET GLOBAL server_audit_logging = OFF");
        admin().errorOf("UNINSTALL SONAME 'server_audit'");
    }

    // Starts the plugin's log in `folder`; false when the server has no plugin.
    bool startAuditLog(const QString& log) {
        const QByteArray error = admin().errorOf("INSTALL SONAME 'server_audit'");
        // A plugin that is already loaded counts as available; any other error means there is none
        // to use.
        if (!error.isEmpty() && !error.contains("already"))
            return false;
        // Set before the settings below, so that TearDown still unloads the plugin if one of them
        // fails. This also holds for a plugin that was loaded beforehand.
        m_installed = true;
        admin().exec("SET GLOBAL server_audit_events = 'QUERY'");
        // The path is set before logging is switched on, so the log starts in the test's own
        // folder.
        admin().exec("SET GLOBAL server_audit_file_path = " + admin().literal(log.toUtf8()));
        admin().exec("SET GLOBAL server_audit_logging = ON");
        return true;
    }

    bool m_installed = false;
};

// Local time to the second; its first seven characters, such as "2024-03", later name the month's
// file.
QByteArray now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
}

TEST_F(JournalAuditTest, StatementsMissingFromEitherSideAreListed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The server writes the log as its own user: the folder lets it in.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString log = dir.filePath(QStringLiteral("server_audit.log"));
    ASSERT_TRUE(startAuditLog(log)) << "the server has no server_audit plugin";

    admin().exec("CREATE TABLE auditoria (id INT PRIMARY KEY, qtde INT)");
    admin().exec("INSERT INTO auditoria VALUES (1, 1), (2, 1), (3, 1)");
    const QByteArray runA = "0123456789abcdef", runB = "fedcba9876543210";
    // Three statements sent; the journal below keeps two and holds one the
    // server never received.
    const QByteArray when = now();
    admin().exec("/* acerto CAIXA-1 " + runA + "-1 */ UPDATE auditoria SET qtde = 3 WHERE id = 1");
    admin().exec("/* acerto CAIXA-2 " + runB + "-1 */ UPDATE auditoria SET qtde = 3 WHERE id = 2");
    admin().exec("/* acerto CAIXA-1 " + runA + "-2 */ UPDATE auditoria SET qtde = 4 WHERE id = 3");
    // Read while logging is still on, so the line the server never received is dated within the
    // time the log covers.
    const QByteArray later = now();
    admin().exec("SET GLOBAL server_audit_logging = OFF");

    FileImage month;
    QByteArray h = kZeros;
    // Run A's second statement gets no row here, which produces the first finding.
    append(month, row(when, "CAIXA-1", runA + "-1", "enviada"), h);
    append(month, row(when, "CAIXA-2", runB + "-1", "enviada"), h);
    append(month, row(when, "CAIXA-1", runA + "-1", "gravada"), h);
    append(month, row(when, "CAIXA-2", runB + "-1", "gravada"), h);
    // This id exists only in the journal, which produces the second finding.
    append(month, row(later, "CAIXA-3", "00000000000000aa-1", "enviada"), h);
    append(month, row(later, "CAIXA-3", "00000000000000aa-1", "resultado desconhecido"), h);
    const QString journalDir = dir.filePath(QStringLiteral("diario"));
    ASSERT_TRUE(QDir().mkpath(journalDir));
    QFile file(journalDir + QStringLiteral("/correcoes-") + QString::fromLatin1(when.left(7)) +
               QStringLiteral(".csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(month.bytes());
    file.close();

    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "the server wrote no log";
    const QByteArray text = written.readAll();
    // A log without query records stops the test here instead of showing up as misleading
    // findings.
    ASSERT_TRUE(text.contains(",QUERY,")) << text.constData();

    JournalVerifier v;
    v.addFolder(journalDir);
    v.addAuditLog(log);
    const JournalVerifier::Report report = v.run();
    QStringList found;
    // The line number is reduced to 1 or 0, so the expected texts require that a line is given but
    // not which one.
    for (const JournalFinding& f : report.findings)
        found << QStringLiteral("%1:%2: %3")
                     .arg(QFileInfo(f.file).fileName())
                     .arg(f.line > 0)
                     .arg(f.text);
    ASSERT_EQ(found.size(), 2) << found.join(u'\n').toStdString();
    // The text inside the parentheses is not fixed here, so the start and the end are checked
    // separately.
    EXPECT_TRUE(
        found[0].startsWith(QStringLiteral("server_audit.log:1: o servidor recebeu a instrução ") +
                            runA + "-2 da estação CAIXA-1 ("))
        << found[0].toStdString();
    EXPECT_TRUE(found[0].endsWith(QStringLiteral("), que falta no diário")))
        << found[0].toStdString();
    EXPECT_TRUE(found[1].endsWith(
        QStringLiteral(":1: linha enviada (id 00000000000000aa-1) que o servidor não "
                       "registrou; resultado: resultado desconhecido")))
        << found[1].toStdString();
    // The journal's six rows carry three distinct ids, so rows are not what is counted.
    EXPECT_EQ(report.statements, 3);
    EXPECT_EQ(report.exitCode(), 1);
}

} // namespace
