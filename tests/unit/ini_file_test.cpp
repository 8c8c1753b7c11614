#include "app/IniFile.h"
#include "data/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QByteArray read(const QByteArray& content, const QByteArray& section, const QByteArray& key) {
    return IniFile::fromBytes(content).readString(section, key);
}
} // namespace

TEST(IniFile, ReadsTheEntriesWhateverTheCaseOfTheNames) {
    const IniFile ini = IniFile::fromBytes("[IP]\n"
                                           "DataBase=farmacia\n"
                                           "LOCAL=10.0.0.5\n"
                                           "senha=1030D0779A\n"
                                           "[filialmatriz]\n"
                                           "codlogica=07\n");
    EXPECT_EQ(ini.readString("ip", "database"), "farmacia");
    EXPECT_EQ(ini.readString("Ip", "local"), "10.0.0.5");
    EXPECT_EQ(ini.readString("ip", "SENHA"), "1030D0779A");
    EXPECT_EQ(ini.readString("FilialMatriz", "CodLogica"), "07");
    // Only ASCII letters fold: bytes above 127 must match exactly.
    EXPECT_EQ(read("[s]\n\xC7=1\n", "s", "\xE7"), "");
    EXPECT_EQ(read("[s]\n\xC7=1\n", "S", "\xC7"), "1");
}

TEST(IniFile, MissingFileSectionOrKeyGivesTheDefault) {
    QTemporaryDir dir;
    const IniFile noFile(dir.filePath("sistema_kuv.ini"));
    EXPECT_EQ(noFile.readString("ip", "local"), "");
    EXPECT_EQ(noFile.readString("ip", "local", "padrao"), "padrao");
    const IniFile aDirectory(dir.path());
    EXPECT_EQ(aDirectory.readString("ip", "local"), "");

    const IniFile ini = IniFile::fromBytes("[ip]\nlocal=h\n[vazia]\n");
    EXPECT_EQ(ini.readString("outra", "local"), "");
    EXPECT_EQ(ini.readString("ip", "database"), "");
    EXPECT_EQ(ini.readString("vazia", "local", "d"), "d");
    EXPECT_EQ(ini.readString("ip", "database", "d  "), "d") << "trailing blanks of a default go";
    EXPECT_EQ(ini.readString("ip", "database", QByteArray(3000, 'd')).size(), 2047);
    EXPECT_EQ(ini.readString("ip", "local", "d"), "h");
}

TEST(IniFile, ReadsTheFileOnceFromItsPath) {
    QTemporaryDir dir;
    const QString path = dir.filePath("sistema_kuv.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[ip]\r\nlocal=servidor\r\n");
    file.close();
    const IniFile ini(path);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(ini.readString("ip", "local"), "servidor");
}

TEST(IniFile, BlanksQuotesAndLineEnds) {
    const struct {
        QByteArray line;
        QByteArray value;
    } cases[] = {
        {"k=v", "v"},
        {"  k \t=\t valor com espacos \t ", "valor com espacos"},
        {"k=", ""},
        {"k=a=b", "a=b"},
        {"k=\"entre aspas\"", "entre aspas"},
        {"k='simples'", "simples"},
        {"k= \" dentro \" ", " dentro "},
        {"k=\"\"", ""},
        {"k=\"", "\""},
        {"k='", "'"},
        {"k=\"misturadas'", "\"misturadas'"},
        {"k=\"a\" b", "\"a\" b"},
        {"k=a ; not a comment", "a ; not a comment"},
        {"k=v\r", "v"},
        {"k=v\r\r\x0B\x0C", "v"},
        {"k=\ra\rb", "a\rb"},
        {"k=\xE7\xE3o\x01", "\xE7\xE3o\x01"},
        {QByteArray("k=a\0b", 5), QByteArray("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read("[s]\n" + c.line + "\n", "s", "k"), c.value) << c.line.toHex().constData();
        EXPECT_EQ(read("[s]\r\n" + c.line + "\r\n", "s", "k"), c.value)
            << c.line.toHex().constData();
        EXPECT_EQ(read("[s]\n" + c.line, "s", "k"), c.value) << "without a final line end";
    }
}

TEST(IniFile, ValueIsCutTo2047Bytes) {
    EXPECT_EQ(read("[s]\nk=" + QByteArray(2047, 'a') + "\n", "s", "k"), QByteArray(2047, 'a'));
    EXPECT_EQ(read("[s]\nk=" + QByteArray(2048, 'a') + "\n", "s", "k"), QByteArray(2047, 'a'));
    // Quotes come off before the cut.
    const QByteArray quoted = "\"" + QByteArray(2046, 'b') + "c\"";
    EXPECT_EQ(read("[s]\nk=" + quoted, "s", "k"), QByteArray(2046, 'b') + "c");
}

TEST(IniFile, SectionHeadersCommentsAndIgnoredLines) {
    const IniFile ini = IniFile::fromBytes("solta=antes de qualquer secao\n"
                                           "[ ip ]  \n"
                                           ";local=comentario\n"
                                           "  ;database=comentario\n"
                                           "#senha=cerquilha\n"
                                           "linha sem igual\n"
                                           "=sem chave\n"
                                           "[a]b] ; resto\n"
                                           "x=1\n"
                                           "[incompleta\n"
                                           "y=2\n");
    EXPECT_EQ(ini.readString("", "solta"), "");
    EXPECT_EQ(ini.readString("ip", "local"), "");
    EXPECT_EQ(ini.readString("ip", "database"), "");
    EXPECT_EQ(ini.readString("ip", "#senha"), "cerquilha");
    EXPECT_EQ(ini.readString("ip", "linha sem igual"), "");
    EXPECT_EQ(ini.readString("ip", ""), "");
    EXPECT_EQ(ini.readString("a]b", "x"), "1");
    EXPECT_EQ(ini.readString("a]b", "y"), "2") << "a '[' line without ']' starts no section";
    EXPECT_EQ(ini.readString("incompleta", "y"), "");
}

TEST(IniFile, FirstOccurrenceWins) {
    const IniFile ini = IniFile::fromBytes("[ip]\n"
                                           "local=primeiro\n"
                                           "LOCAL=segundo\n"
                                           "[outra]\n"
                                           "k=1\n"
                                           "[IP]\n"
                                           "local=terceiro\n"
                                           "database=so na repetida\n");
    EXPECT_EQ(ini.readString("ip", "local"), "primeiro");
    EXPECT_EQ(ini.readString("ip", "database"), "");
    EXPECT_EQ(ini.readString("outra", "k"), "1");
}

TEST(IniFile, ByteOrderMarkIsSkipped) {
    EXPECT_EQ(read("\xEF\xBB\xBF[ip]\nlocal=h\n", "ip", "local"), "h");
}

TEST(IniFile, BinaryGarbageNeitherCrashesNorHides) {
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 200; ++round) {
        QByteArray junk(int(rng.bounded(4096)), '\0');
        for (char& c : junk)
            c = char(rng.bounded(256));
        const QByteArray content = junk + "\n[ip]\nlocal=achou\n" + junk;
        const QByteArray local = read(content, "ip", "local");
        // Junk may itself open an "[ip]" first; it can never leave it unreadable otherwise.
        const bool junkMayHoldIp = junk.toLower().contains("ip");
        if (!junkMayHoldIp) {
            EXPECT_EQ(local, "achou");
        }
    }
}

TEST(IniFile, TenMegabyteLinesAreHandled) {
    const QByteArray big(10 * 1024 * 1024, 'x');
    EXPECT_EQ(read(big + "\n[ip]\nlocal=h\n", "ip", "local"), "h");
    EXPECT_EQ(read("[ip]\nvalor=" + big + "\n", "ip", "valor"), QByteArray(2047, 'x'));
    EXPECT_EQ(read("[ip]\n[" + big + "\nlocal=h\n", "ip", "local"), "h");
    EXPECT_EQ(read("[ip]\n" + big + "=chave enorme\n", "ip", big), "chave enorme");
    EXPECT_EQ(read("[ip]\nk=\"" + big, "ip", "k"), "\"" + QByteArray(2046, 'x'));
}

// A file over the cap is refused whole with a message naming it: cutting it
// would lose the keys after the cut without a word. Up to the cap it is read
// to its last line.
TEST(IniFile, AFileOver16MiBIsRefusedWithAMessage) {
    QTemporaryDir dir;
    const QString path = dir.filePath("grande.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray head = "[ip]\nlocal=inicio\n;";
    const QByteArray tail = "\n[outra]\nk=alem\n";
    file.write(head);
    file.write(QByteArray(IniFile::kMaxFileSize - head.size() - tail.size(), 'x'));
    file.write(tail);
    file.close();
    ASSERT_EQ(QFileInfo(path).size(), IniFile::kMaxFileSize);
    const IniFile whole(path);
    EXPECT_EQ(whole.readString("ip", "local"), "inicio");
    EXPECT_EQ(whole.readString("outra", "k"), "alem");

    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("x");
    file.close();
    const QString message = QStringLiteral(
        "O arquivo grande.ini tem mais de 16 MB e não foi lido. Corrija o arquivo grande.ini.");
    EXPECT_EQ(IniFile::tooLargeMessage("grande.ini"), message);
    try {
        const IniFile refused(path);
        ADD_FAILURE() << "read";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), message);
    }
    EXPECT_THROW(IniFile::fromBytes(QByteArray(IniFile::kMaxFileSize + 1, '\n')), AppError);
}
