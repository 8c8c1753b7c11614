/*
 * Checks the setup path from a request's bytes to the settings file. parseSetupRequest splits the
 * bytes into fields, setupProblem returns an empty text or the refusal to show, and
 * setupIniContent composes the file, which IniFile and CriptoSenha then read back. The last test
 * drives the same path through runSetupIni with real files and checks exit codes. Accented and
 * euro characters run through the data because requests arrive in Unicode while the file holds
 * single-byte ANSI text.
 */
#include "app/CriptoSenha.h"
#include "app/IniFile.h"
#include "app/SenhaTool.h"
#include "app/SetupSettings.h"
#include "data/Ansi.h"
#include "data/HostName.h"
#include "data/SearchSql.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Builds little-endian UTF-16 behind a byte order mark, low byte first whatever the machine: "€"
// (U+20AC) becomes AC 20. It serves both to write requests and to state the expected bytes of the
// message file.
QByteArray utf16(const QString& text) {
    QByteArray out("\xFF\xFE", 2);
    for (QChar ch : text) {
        out.append(char(ch.unicode() & 0xFF));
        out.append(char(ch.unicode() >> 8));
    }
    return out;
}

// A baseline that setupProblem accepts, so a table row that changes one field is judged on that
// field alone. The optional fields stay empty. The euro sign matters: it has a place in the ANSI
// code page (byte 0x80) though not in Latin-1.
SetupSettings valid() {
    SetupSettings s;
    s.servidor = "192.168.0.10";
    s.banco = QString::fromUtf8("farmácia");
    s.filial = "12";
    s.senha = QString::fromUtf8("pão€");
    return s;
}

// The pointers in argv point into the byte arrays of storage, which must outlive the call. The
// closing null follows the convention for argv and is not counted in the size passed.
int run(const QStringList& args) {
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return runSetupIni(int(storage.size()), argv.data());
}
} // namespace

TEST(SetupSettings, ReadsTheRequestInEitherEncoding) {
    // Blanks around the server and branch must go, while those around the password must stay; the
    // CRLF line ends must not reach any field.
    const QString text = QString::fromUtf8(" srv-1 \r\nfarmácia\r\n 7\r\n s€nha \r\n");
    for (const QByteArray& bytes : {utf16(text), text.toUtf8()}) {
        const auto s = parseSetupRequest(bytes);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->servidor, "srv-1");
        EXPECT_EQ(s->banco, QString::fromUtf8("farmácia"));
        EXPECT_EQ(s->filial, "7");
        // The password is taken as typed, blanks included.
        EXPECT_EQ(s->senha, QString::fromUtf8(" s€nha "));
        EXPECT_TRUE(s->senhaGuardada.isEmpty());
    }
    // An empty fourth line means no new password, and the fifth then carries the stored, already
    // scrambled one. The final line break does not count as a further field that would upset the
    // result.
    const auto kept = parseSetupRequest("h\nb\n1\n\n0A1B2C\n");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->senhaGuardada, "0A1B2C");
    // Three lines stop before the password and are refused. Nine are one more than the eight
    // fields known, so they are refused too.
    EXPECT_FALSE(parseSetupRequest("h\nb\n1").has_value());
    EXPECT_FALSE(parseSetupRequest("h\nb\n1\ns\nX\nd\nexigir\nca\nextra").has_value());
    const auto optional =
        parseSetupRequest(utf16(QString::fromUtf8("h\r\nb\r\n1\r\n\r\n\r\n D:\\Diário \r\n"
                                                  "exigir\r\nC:\\ca.pem\r\n")));
    ASSERT_TRUE(optional.has_value());
    EXPECT_TRUE(optional->senhaGuardada.isEmpty());
    EXPECT_EQ(optional->diario, QString::fromUtf8("D:\\Diário"));
    EXPECT_EQ(optional->tls, "exigir");
    EXPECT_EQ(optional->ca, "C:\\ca.pem");
}

TEST(SetupSettings, OptionalKeysAreWrittenOnlyWhenGiven) {
    // Each row gives the optional values with either the exact text they add or the refusal they
    // cause, never both.
    const struct {
        QString diario, tls, ca;
        QByteArray tail; // what follows the branch section
        QString problem;
    } cases[] = {
        {"", "", "", "", ""},
        {QString::fromUtf8("D:\\Diário"), "", "", "\r\n[diario]\r\npasta=D:\\Di\xE1rio\r\n", ""},
        {"", "exigir", "", "\r\n[seguranca]\r\ntls=exigir\r\n", ""},
        {"", "", "C:\\ca.pem", "\r\n[seguranca]\r\nca=C:\\ca.pem\r\n", ""},
        {"d", "exigir", "c", "\r\n[diario]\r\npasta=d\r\n\r\n[seguranca]\r\ntls=exigir\r\nca=c\r\n",
         ""},
        {"", "sim", "", "", QString::fromUtf8("A opção de TLS aceita apenas o valor exigir.")},
        {"a\tb", "", "", "",
         QString::fromUtf8("A pasta do diário contém caracteres que o arquivo sistema_kuv.ini "
                           "não pode guardar.")},
        {"", "", "\"c\"", "",
         QString::fromUtf8("O caminho do certificado da autoridade (CA) contém caracteres que o "
                           "arquivo sistema_kuv.ini não pode guardar.")},
    };
    for (const auto& c : cases) {
        SetupSettings s = valid();
        s.diario = c.diario;
        s.tls = c.tls;
        s.ca = c.ca;
        EXPECT_EQ(setupProblem(s), c.problem) << c.tail.toStdString();
        // Refused settings have no expected file, so composing is checked only for accepted ones.
        if (!c.problem.isEmpty())
            continue;
        const QByteArray content = setupIniContent(s, "XYZ");
        const QByteArray branch = "[FilialMatriz]\r\nCodLogica=12\r\n";
        // Comparing all that follows the branch section, not just searching it, also proves that
        // no empty section or key is written when a value is missing.
        EXPECT_EQ(content.mid(content.indexOf(branch) + branch.size()), c.tail);
        const IniFile ini = IniFile::fromBytes(content);
        // Read back as ANSI bytes: "á" is the single byte E1. For a key left out, the reading must
        // equal the conversion of an empty text.
        EXPECT_EQ(ini.readString("diario", "pasta"), ansi::fromUtf16Exact(c.diario));
        EXPECT_EQ(ini.readString("seguranca", "tls"), ansi::fromUtf16Exact(c.tls));
        EXPECT_EQ(ini.readString("seguranca", "ca"), ansi::fromUtf16Exact(c.ca));
    }
}

TEST(SetupSettings, RefusesWhatTheProgramWouldRefuseInItsWords) {
    // Shared by three rows: a tab, a letter outside the ANSI code page (ő), and a name enclosed in
    // double quotes.
    const QString badCharacters = QString::fromUtf8(
        "O nome do banco de dados contém caracteres que o arquivo sistema_kuv.ini não pode "
        "guardar.");
    // The lambdas capture nothing, so they convert to plain function pointers. Among the branch
    // rows, -3 passes as a whole number, while twenty nines exceed the 64-bit limit of
    // 9223372036854775807.
    const struct {
        void (*change)(SetupSettings&);
        QString problem;
    } cases[] = {
        {[](SetupSettings&) {}, ""},
        // An empty server is the local one, as for the program.
        {[](SetupSettings& s) { s.servidor.clear(); }, ""},
        {[](SetupSettings& s) { s.servidor = "srv;plugin_dir=x"; }, hostRefusalMessage()},
        {[](SetupSettings& s) { s.servidor = "10.0.0.300"; }, hostRefusalMessage()},
        {[](SetupSettings& s) { s.servidor = QString::fromUtf8("servidör"); },
         hostRefusalMessage()},
        {[](SetupSettings& s) { s.banco.clear(); }, "Informe o nome do banco de dados."},
        {[](SetupSettings& s) { s.banco = "a\tb"; }, badCharacters},
        {[](SetupSettings& s) { s.banco = QString::fromUtf8("bancoő"); }, badCharacters},
        {[](SetupSettings& s) { s.banco = "\"x\""; }, badCharacters},
        {[](SetupSettings& s) { s.filial.clear(); }, branchCodeMessage()},
        {[](SetupSettings& s) { s.filial = "1.5"; }, branchCodeMessage()},
        {[](SetupSettings& s) { s.filial = "99999999999999999999"; }, branchCodeMessage()},
        {[](SetupSettings& s) { s.filial = "-3"; }, ""},
        // An empty password keeps what is stored, or none: the fallback one.
        {[](SetupSettings& s) { s.senha.clear(); }, ""},
        {[](SetupSettings& s) { s.senha = QString(QChar(0xFF)); },
         QString::fromUtf8("A senha não pode conter os bytes 0 ou 255.")},
        {[](SetupSettings& s) { s.senha = QString::fromUtf8("senhaő"); },
         QString::fromUtf8("A senha contém caracteres que o acerto não pode enviar ao servidor.")},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row, so that one row's change cannot leak into the next.
        SetupSettings s = valid();
        c.change(s);
        EXPECT_EQ(setupProblem(s), c.problem)
            << s.servidor.toStdString() << " | " << s.banco.toStdString() << " | "
            << s.filial.toStdString();
    }
}

TEST(SetupSettings, WritesTheFileAsTheProgramReadsIt) {
    const SetupSettings s = valid();
    const QByteArray content = setupIniContent(s, "XYZ");
    // Cuts out the scrambled password, from behind the six characters of "senha=" up to the
    // carriage return. Its text is not fixed here; decoding it below is what proves it right.
    const QByteArray senha = content.mid(content.indexOf("senha=") + 6).split('\r').front();
    // The literal is split after \xE1 because the "c" that follows is a hex digit and would be
    // read as part of the escape.
    EXPECT_EQ(content, "[ip]\r\ndatabase=farm\xE1"
                       "cia\r\nlocal=192.168.0.10\r\nsenha=" +
                           senha + "\r\n\r\n[FilialMatriz]\r\nCodLogica=12\r\n");
    const IniFile ini = IniFile::fromBytes(content);
    EXPECT_EQ(ini.readString("ip", "database"), "farm\xE1"
                                                "cia");
    EXPECT_EQ(ini.readString("ip", "local"), "192.168.0.10");
    EXPECT_EQ(ini.readString("FilialMatriz", "CodLogica"), "12");
    // Decoding needs the key the content was composed with. "pão€" comes back as four ANSI bytes,
    // ã as E3 and € as 80.
    EXPECT_EQ(CriptoSenha("D", ini.readString("ip", "senha"), "XYZ"), "p\xE3o\x80");

    // With no typed password the stored one is copied unchanged, not scrambled a second time. With
    // neither, the key is still written, with an empty value.
    SetupSettings kept = s;
    kept.senha.clear();
    kept.senhaGuardada = "1F2E3D";
    EXPECT_TRUE(setupIniContent(kept, "XYZ").contains("\r\nsenha=1F2E3D\r\n"));
    kept.senhaGuardada.clear();
    EXPECT_TRUE(setupIniContent(kept, "XYZ").contains("\r\nsenha=\r\n"));
}

TEST(SetupSettings, ToolWritesTheFileOrTheReasonAndRemovesTheRequest) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString request = dir.filePath("pedido"), out = dir.filePath("sistema_kuv.ini"),
                  message = dir.filePath("mensagem");
    // The QFile closes when the lambda returns, so the request is complete on disk before the tool
    // opens it.
    const auto writeRequest = [&](const QString& text) {
        QFile f(request);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(utf16(text));
    };

    writeRequest(QString::fromUtf8("srv\r\nfarmácia\r\n3\r\nsegredo\r\n"));
    EXPECT_EQ(run({"acerto-senha", "--ini", request, out, message}), 0);
    // The request holds the password in clear text, so it must be gone after a success and, below,
    // after a refusal as well.
    EXPECT_FALSE(QFile::exists(request));
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const IniFile ini = IniFile::fromBytes(written.readAll());
    EXPECT_EQ(ini.readString("ip", "local"), "srv");
    // The tool takes its key from installScrambleKey(), so the "XYZ" of the other tests would not
    // decode this file.
    EXPECT_EQ(CriptoSenha("D", ini.readString("ip", "senha"), installScrambleKey()), "segredo");
    written.close();

    writeRequest("srv;x\r\nb\r\n3\r\nsegredo\r\n");
    // Exit code 2 means the settings were refused, with the reason in the message file as UTF-16
    // with its byte order mark.
    EXPECT_EQ(run({"acerto-senha", "--ini", request, out, message}), 2);
    EXPECT_FALSE(QFile::exists(request));
    QFile reason(message);
    ASSERT_TRUE(reason.open(QIODevice::ReadOnly));
    EXPECT_EQ(reason.readAll(), utf16(hostRefusalMessage()));
    // A refusal leaves the settings already written alone.
    EXPECT_EQ(IniFile(out).readString("ip", "local"), "srv");

    // A request that cannot be read gives 1, distinct from a refusal. The message path is left out
    // here, so the tool must also cope with four arguments.
    EXPECT_EQ(run({"acerto-senha", "--ini", dir.filePath("none"), out}), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("none")));
}
