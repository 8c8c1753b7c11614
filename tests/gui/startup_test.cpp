#include "app/CriptoSenha.h"
#include "app/SenhaTool.h"
#include "app/Startup.h"
#include "data/UDM.h"
#include "support/ScriptedBoxes.h"
#include "support/TestDb.h"
#include "ui/DateField.h"
#include "ui/FAcerto.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Start-up opens the window whatever the settings file holds; a failure is
// shown once in the plain start-up dialog.
class StartupTest : public QObject {
    Q_OBJECT

    struct Outcome {
        QStringList dialogs;
        bool connected = false;
        bool windowOpened = false;
        QByteArray host, database, codLogica;
    };

    Outcome start(const QByteArray* content) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sistema_kuv.ini"));
        if (content) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(*content);
        }
        ScriptedBoxes boxes;
        TDM dm;
        DM = &dm;
        // The test server listens on its own port.
        if (testdb::available())
            dm.Conexao.setPort(testdb::port());
        Outcome out;
        {
            TFAcerto window(path);
            window.show();
            out.windowOpened = QTest::qWaitForWindowExposed(&window);
            out.codLogica = window.codLogica();
        }
        for (const MessageRequest& r : boxes.shown) {
            if (r.plainDialog && r.icon == MbIcon::None && r.caption == applicationTitleForTest())
                out.dialogs << r.text;
        }
        out.connected = dm.Conexao.connected();
        out.host = dm.Conexao.params().host;
        out.database = dm.Conexao.params().database;
        DM = nullptr;
        return out;
    }

    static QString applicationTitleForTest() {
        // The executable's name, first letter kept, the rest in lower case.
        const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        return name.left(1) + name.mid(1).section(QLatin1Char('.'), 0, 0).toLower();
    }

  private slots:
    void hostileFilesStillOpenTheWindow_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("no file") << 0;
        QTest::newRow("binary garbage") << 1;
        QTest::newRow("10 MB line") << 2;
    }

    void hostileFilesStillOpenTheWindow() {
        QFETCH(int, kind);
        QByteArray content;
        if (kind == 1) {
            for (int i = 0; i < 64 * 1024; ++i)
                content.append(char((i * 7919 + 13) % 256));
        } else if (kind == 2) {
            content = "[ip]\nlocal=" + QByteArray(10 * 1024 * 1024, 'x') + "\n";
        }
        const Outcome out = start(kind == 0 ? nullptr : &content);
        QVERIFY(out.windowOpened);
        QVERIFY(!out.connected);
        // The connection attempt failed and said so, once.
        QCOMPARE(out.dialogs.size(), 1);
        QVERIFY(!out.dialogs.first().isEmpty());
        if (kind == 2)
            QCOMPARE(out.host.size(), 255);
    }

    void badScrambledPasswordStopsBeforeConnecting() {
        const QByteArray content =
            "[IP]\nDATABASE=farmacia\nLocal=127.0.0.1\nsenha=G1\n[filialmatriz]\ncodlogica=7\n";
        const Outcome out = start(&content);
        QVERIFY(out.windowOpened);
        QCOMPARE(out.dialogs, QStringList{QStringLiteral("'$G1' is not a valid integer value")});
        QVERIFY(!out.connected);
        // Names match without regard to case; what was read before stays.
        QCOMPARE(out.database, QByteArray("farmacia"));
        QCOMPARE(out.host, QByteArray("127.0.0.1"));
        QCOMPARE(out.codLogica, QByteArray("7"));
    }

    void goodSettingsConnectSilently() {
        if (!testdb::available())
            QSKIP("no test server");
        const QByteArray senha = CriptoSenha("E", testdb::password(), installScrambleKey());
        const QByteArray content = "[ip]\ndatabase=mysql\nlocal=" + testdb::host() +
                                   "\nsenha=" + senha + "\n[FilialMatriz]\nCodLogica=1\n";
        const Outcome out = start(&content);
        QVERIFY(out.windowOpened);
        QVERIFY2(out.dialogs.isEmpty(), qPrintable(out.dialogs.join('\n')));
        QVERIFY(out.connected);
    }

    void wrongPasswordShowsTheServersText() {
        if (!testdb::available())
            QSKIP("no test server");
        const QByteArray senha = CriptoSenha("E", "not-the-password", installScrambleKey());
        const QByteArray content =
            "[ip]\ndatabase=mysql\nlocal=" + testdb::host() + "\nsenha=" + senha + "\n";
        const Outcome out = start(&content);
        QVERIFY(out.windowOpened);
        QCOMPARE(out.dialogs.size(), 1);
        QVERIFY2(out.dialogs.first().startsWith(QStringLiteral("Access denied")),
                 qPrintable(out.dialogs.first()));
        QVERIFY(!out.connected);
    }

    void settingsAreReadBesideTheExecutable() {
        QCOMPARE(settingsPath(),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/sistema_kuv.ini"));
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
