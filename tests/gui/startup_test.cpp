#include "app/CriptoSenha.h"
#include "app/IniFile.h"
#include "app/IniText.h"
#include "app/NativePath.h"
#include "app/SenhaTool.h"
#include "app/Startup.h"
#include "app/TlsSettingsFile.h"
#include "data/HostName.h"
#include "data/SearchSql.h"
#include "data/UDM.h"
#include "support/ScriptedBoxes.h"
#include "support/TestDb.h"
#include "ui/DateField.h"
#include "ui/FAcerto.h"
#include "ui/Guard.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

// Start-up opens the window whatever the settings file holds; a failure is
// shown once in the plain start-up dialog.
class StartupTest : public QObject {
    Q_OBJECT

    struct Outcome {
        QStringList dialogs;
        QStringList atencao;         // "Atenção" boxes shown during start-up, unowned
        bool atencaoFirst = false;   // before every other box of start-up
        QList<MessageRequest> later; // boxes shown by `then`
        bool connected = false;
        bool windowOpened = false;
        QByteArray host, database, codLogica, password;
        TlsSettings tls;
    };

    // Starts the window over `content` as the settings file (none when null)
    // and runs `then` on it once it is open.
    Outcome start(const QByteArray* content, const std::function<void(TFAcerto&)>& then = nullptr) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sistema_kuv.ini"));
        if (content) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(*content);
        }
        ScriptedBoxes boxes;
        TDM dm(installConnectionDefaults());
        DM = &dm;
        // The test server listens on its own port.
        if (testdb::available())
            dm.Conexao.setPort(testdb::port());
        Outcome out;
        {
            TFAcerto window(windowStartup(path));
            window.show();
            out.windowOpened = QTest::qWaitForWindowExposed(&window);
            out.codLogica = window.codLogica();
            out.password = dm.Conexao.params().password;
            const qsizetype atStart = boxes.shown.size();
            if (then)
                then(window);
            out.later = boxes.shown.mid(atStart);
            boxes.shown.resize(atStart);
        }
        for (const MessageRequest& r : boxes.shown) {
            if (r.plainDialog && r.icon == MbIcon::None && r.caption == applicationTitleForTest())
                out.dialogs << r.text;
            if (!r.plainDialog && !r.owner && r.caption == QString::fromUtf8(kCaptionAtencao))
                out.atencao << r.text;
        }
        out.atencaoFirst = !boxes.shown.isEmpty() && !out.atencao.isEmpty() &&
                           boxes.shown.first().text == out.atencao.first();
        out.connected = dm.Conexao.connected();
        out.host = dm.Conexao.params().host;
        out.database = dm.Conexao.params().database;
        out.tls = dm.Conexao.params().tls;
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
        QTest::newRow("over 16 MiB") << 3;
    }

    void hostileFilesStillOpenTheWindow() {
        QFETCH(int, kind);
        QByteArray content;
        if (kind == 1) {
            for (int i = 0; i < 64 * 1024; ++i)
                content.append(char((i * 7919 + 13) % 256));
        } else if (kind == 2) {
            content = "[ip]\nlocal=" + QByteArray(10 * 1024 * 1024, 'x') + "\n";
        } else if (kind == 3) {
            content = "[ip]\nlocal=127.0.0.1\n;" + QByteArray(IniFile::kMaxFileSize, 'x') +
                      "\n[FilialMatriz]\nCodLogica=1\n";
        }
        const Outcome out = start(kind == 0 ? nullptr : &content);
        QVERIFY(out.windowOpened);
        QVERIFY(!out.connected);
        // The connection attempt failed and said so, once.
        QCOMPARE(out.dialogs.size(), 1);
        QVERIFY(!out.dialogs.first().isEmpty());
        if (kind == 2)
            QCOMPARE(out.host.size(), 255);
        if (kind == 3) {
            // Said so, rather than a connection attempt without the keys past the cut.
            QCOMPARE(out.dialogs.first(), IniFile::tooLargeMessage("sistema_kuv.ini"));
            QCOMPARE(out.host, QByteArray());
            QCOMPARE(out.codLogica, QByteArray());
        }
    }

    // The [seguranca] section reaches the connection: a relative CA file lies
    // beside the settings file, and its absence is said before any login; a
    // mode that is not known is said too, and taken as the strict one.
    void securitySectionReachesTheConnection() {
        const QByteArray strict = "[ip]\nlocal=127.0.0.1\n[SEGURANCA]\nTLS=Exigir\nca=ca.pem\n";
        Outcome out = start(&strict);
        QVERIFY(!out.connected);
        QCOMPARE(out.dialogs.size(), 1);
        QVERIFY2(out.dialogs.first().startsWith(
                     tls::caUnreadableMessage({}).section(QLatin1Char(':'), 0, 1)),
                 qPrintable(out.dialogs.first()));
        QVERIFY2(out.dialogs.first().endsWith(QStringLiteral("/ca.pem")),
                 qPrintable(out.dialogs.first()));
        QVERIFY(out.tls.required);

        const QByteArray typo = "[ip]\nlocal=127.0.0.1\n[seguranca]\ntls=exige\n";
        out = start(&typo);
        QVERIFY(!out.connected);
        QCOMPARE(out.dialogs, QStringList{unknownTlsModeMessage("exige")});
        QVERIFY(out.tls.required);
    }

    // What the client library would read as connection options is refused
    // before it sees anything: the start-up dialog names the key, and the
    // first search shows the same message instead of connecting.
    void aHostThatIsNotAPlainNameIsRefusedAtStartAndAtTheSearch() {
        const QByteArray content = "[ip]\ndatabase=farmacia\n"
                                   "local=host=127.0.0.1;init-command=DROP TABLE farmacia.x\n"
                                   "[FilialMatriz]\nCodLogica=1\n";
        const Outcome out = start(
            &content, [](TFAcerto& window) { guarded([&window] { window.BitBtn1Click(); }); });
        QVERIFY(out.windowOpened);
        QCOMPARE(out.dialogs, QStringList{hostRefusalMessage()});
        QVERIFY(out.dialogs.first().contains(QStringLiteral("chave local da seção [ip]")));
        QCOMPARE(out.later.size(), 1);
        QCOMPARE(out.later.first().text, hostRefusalMessage());
        QCOMPARE(out.later.first().icon, MbIcon::Error);
        QVERIFY(!out.connected);
        QCOMPARE(out.host, QByteArray("host=127.0.0.1;init-command=DROP TABLE farmacia.x"));
    }

    // Every branch code the search refuses gets the same "Atenção" box, the
    // ones out of the 64-bit range included.
    void refusedBranchCodesAllGetTheAtencaoBox_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("letters") << QByteArray("abc");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank before") << QByteArray("\" 1\""); // quoted, or the reader trims it
        QTest::newRow("above the range") << QByteArray("9223372036854775808");
        QTest::newRow("below the range") << QByteArray("-9223372036854775809");
        QTest::newRow("twenty digits") << QByteArray("99999999999999999999");
    }

    void refusedBranchCodesAllGetTheAtencaoBox() {
        QFETCH(QByteArray, code);
        const QByteArray content = "[FilialMatriz]\nCodLogica=" + code + "\n";
        TFAcerto* shownOn = nullptr;
        const Outcome out = start(&content, [&shownOn](TFAcerto& window) {
            shownOn = &window;
            guarded([&window] { window.BitBtn1Click(); });
        });
        QCOMPARE(out.later.size(), 1);
        const MessageRequest& box = out.later.first();
        QCOMPARE(box.text, branchCodeMessage());
        QCOMPARE(box.caption, QStringLiteral("Atenção"));
        QCOMPARE(box.icon, MbIcon::Information);
        QCOMPARE(box.owner, static_cast<QObject*>(shownOn));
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

    // The connection's password is the installation's fallback password from
    // the start, and a senha that does not unscramble leaves it so: the first
    // search logs in with it.
    void badScrambledPasswordKeepsTheFallbackPassword() {
        if (!testdb::available())
            QSKIP("no test server");
        const QByteArray content = "[ip]\ndatabase=mysql\nlocal=" + testdb::host() +
                                   "\nsenha=G1\n[FilialMatriz]\nCodLogica=1\n";
        const Outcome out = start(
            &content, [](TFAcerto& window) { guarded([&window] { window.BitBtn1Click(); }); });
        QCOMPARE(out.dialogs, QStringList{QStringLiteral("'$G1' is not a valid integer value")});
        QCOMPARE(out.password, installFallbackPassword());
        const QByteArray fallback = installFallbackPassword();
        if (fallback == testdb::password())
            QSKIP("the fallback password is the test server's");
        QCOMPARE(out.later.size(), 1);
        const QString used = fallback.isEmpty() ? QStringLiteral("(using password: NO)")
                                                : QStringLiteral("(using password: YES)");
        QVERIFY2(out.later.first().text.startsWith(QStringLiteral("Access denied")) &&
                     out.later.first().text.contains(used),
                 qPrintable(out.later.first().text));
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

    // A file saved in an encoding that Windows' reader misreads is read as
    // Windows reads it, and the operator is told so first; start-up goes on.
    void misreadEncodingsAreToldAndStartGoesOn_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("misread");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("codLogica");
        const QString text =
            QStringLiteral("[ip]\r\nlocal=127.0.0.1\r\ndatabase=acerto_sem_banco\r\n"
                           "[FilialMatriz]\r\nCodLogica=7\r\n");
        const auto utf16 = [&text](bool bigEndian) {
            QByteArray out(bigEndian ? "\xFE\xFF" : "\xFF\xFE");
            for (QChar c : text) {
                const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
                bigEndian ? out.append(hi).append(lo) : out.append(lo).append(hi);
            }
            return out;
        };
        QTest::newRow("UTF-8 with a mark")
            << "\xEF\xBB\xBF" + text.toLatin1() << int(IniMisread::Utf8Mark) << QByteArray()
            << QByteArray("7");
        QTest::newRow("UTF-16 BE")
            << utf16(true) << int(IniMisread::Utf16BigEndian) << QByteArray() << QByteArray();
        QTest::newRow("UTF-16 LE")
            << utf16(false) << int(IniMisread::None) << QByteArray("127.0.0.1") << QByteArray("7");
        QTest::newRow("ANSI") << text.toLatin1() << int(IniMisread::None) << QByteArray("127.0.0.1")
                              << QByteArray("7");
    }

    void misreadEncodingsAreToldAndStartGoesOn() {
        QFETCH(QByteArray, content);
        QFETCH(int, misread);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, codLogica);
        const Outcome out = start(&content);
        QVERIFY(out.windowOpened);
        QCOMPARE(out.host, host);
        QCOMPARE(out.codLogica, codLogica);
        if (misread == int(IniMisread::None)) {
            QCOMPARE(out.atencao, QStringList());
            return;
        }
        QCOMPARE(out.atencao, QStringList{iniMisreadMessage(IniMisread(misread),
                                                            QStringLiteral("sistema_kuv.ini"))});
        QVERIFY(out.atencaoFirst);
    }

    void settingsAreReadBesideTheExecutable() {
        QCOMPARE(settingsPath(), nativePath(QCoreApplication::applicationDirPath() +
                                            QStringLiteral("/sistema_kuv.ini")));
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
