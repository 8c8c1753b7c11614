/*
 * Pins down, case by case, how an ini file's bytes become values, with Windows' own reading as the
 * yardstick even where it loses text. Many tests build the file in memory, ask for a section and
 * key and compare the bytes returned; others write real files to a temporary folder to cover
 * paths, missing files and the size cap. Content is loaded, or refused, when the reader is
 * constructed, and lookups then work from what it holds. A separate check takes the raw bytes and
 * tells which encodings Windows would misread, with a message for the operator.
 */
#include "app/IniFile.h"
#include "app/IniText.h"
#include "data/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace {
// A literal with NUL bytes inside, all of it but its terminator.
template <size_t N> QByteArray withNuls(const char (&text)[N]) {
    // N counts the terminator the language adds to a literal, hence the minus one. Passing the
    // pointer alone would stop at the first NUL: "[\0s" would arrive as "[".
    return QByteArray(text, N - 1);
}

// Parses the content anew on each call and gives no default, so an absent entry and an entry with
// an empty value both come back as "".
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
    // Values stay text: the leading zero of 07 must survive.
    EXPECT_EQ(ini.readString("FilialMatriz", "CodLogica"), "07");
    // Only ASCII letters fold: bytes above 127 must match exactly.
    EXPECT_EQ(read("[s]\n\xC7=1\n", "s", "\xE7"), "");
    // The counterpart of the check above: the same byte finds the entry, so the empty result there
    // comes from the missing case folding and not from a lost key.
    EXPECT_EQ(read("[s]\n\xC7=1\n", "S", "\xC7"), "1");
}

TEST(IniFile, MissingFileSectionOrKeyGivesTheDefault) {
    QTemporaryDir dir;
    // The path is composed but no file is made there, so construction has to accept a missing file
    // without throwing.
    const IniFile noFile(dir.filePath("sistema_kuv.ini"));
    EXPECT_EQ(noFile.readString("ip", "local"), "");
    EXPECT_EQ(noFile.readString("ip", "local", "padrao"), "padrao");
    // A path that exists but is a folder counts as a missing file, not as an error.
    const IniFile aDirectory(dir.path());
    EXPECT_EQ(aDirectory.readString("ip", "local"), "");

    // Gives three different ways to miss: a section that is not there, a key that is not there,
    // and a section that exists but has no entries.
    const IniFile ini = IniFile::fromBytes("[ip]\nlocal=h\n[vazia]\n");
    EXPECT_EQ(ini.readString("outra", "local"), "");
    EXPECT_EQ(ini.readString("ip", "database"), "");
    EXPECT_EQ(ini.readString("vazia", "local", "d"), "d");
    EXPECT_EQ(ini.readString("ip", "database", "d  "), "d") << "trailing blanks of a default go";
    // The 2047-byte limit applies to a default as well: 3000 bytes go in and 2047 come out.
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
    // The file is gone before the first lookup, so the value can come only from what the
    // constructor loaded.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(ini.readString("ip", "local"), "servidor");
}

TEST(IniFile, BlanksQuotesAndLineEnds) {
    // Blanks and \x1A are trimmed at the ends of the line, while a NUL ends the value afterwards:
    // "a \0b" gives "a " with its blank kept, and "\"a\0\"" loses its closing quote, so the
    // opening one stays as text. A lone CR ends the line, which is why "k=\ra\rb" is empty. Rows
    // with a NUL give their length explicitly, as the literal would otherwise stop there.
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
        {"k=\ra\rb", ""},
        {"k=v\x1A", "v"},
        {"k=\x1A v \x1A\x1A", "v"},
        {"k=a\x1A b", "a\x1A b"},
        {"k=\xE7\xE3o\x01", "\xE7\xE3o\x01"},
        {QByteArray("k=a\0b", 5), "a"},
        {QByteArray("k=a \0b", 6), "a "},
        {QByteArray("k=\"a\0\"", 6), "\"a"},
        {QByteArray("k\0x=a", 5), "a"},
        {"k=\xA0v\xA0", "\xA0v\xA0"},
    };
    // Runs every row with LF, with CRLF and as the unterminated last line of the file; the value
    // must be the same in all three. Failures print the row in hex because control bytes and NULs
    // would not show as text.
    for (const auto& c : cases) {
        EXPECT_EQ(read("[s]\n" + c.line + "\n", "s", "k"), c.value) << c.line.toHex().constData();
        EXPECT_EQ(read("[s]\r\n" + c.line + "\r\n", "s", "k"), c.value)
            << c.line.toHex().constData();
        EXPECT_EQ(read("[s]\n" + c.line, "s", "k"), c.value) << "without a final line end";
    }
}

TEST(IniFile, ValueIsCutTo2047Bytes) {
    // This pair sits on both sides of the limit: 2047 bytes pass whole, 2048 lose one.
    EXPECT_EQ(read("[s]\nk=" + QByteArray(2047, 'a') + "\n", "s", "k"), QByteArray(2047, 'a'));
    EXPECT_EQ(read("[s]\nk=" + QByteArray(2048, 'a') + "\n", "s", "k"), QByteArray(2047, 'a'));
    // Quoted, the value goes into the 2048-character buffer without its opening
    // quote; when it does not leave room for the terminator, the cut comes first
    // and the last character goes in place of the closing quote.
    const auto quoted = [](qsizetype n) { return "[s]\nk=\"" + QByteArray(n, 'b') + "\""; };
    EXPECT_EQ(read(quoted(2045), "s", "k"), QByteArray(2045, 'b'));
    // The 2046 characters and the closing quote make 2047, which with the terminator just fill the
    // buffer; the quote is then dropped and the whole text is kept.
    EXPECT_EQ(read(quoted(2046), "s", "k"), QByteArray(2046, 'b'));
    // Here text and closing quote make 2048. The cut to 2047 already takes the quote, and one more
    // character is dropped in its place, leaving 2046.
    EXPECT_EQ(read(quoted(2047), "s", "k"), QByteArray(2046, 'b'));
    // One character longer, 2049 with the quote, the text is merely cut, so this value comes out
    // longer than the one before it.
    EXPECT_EQ(read(quoted(2048), "s", "k"), QByteArray(2047, 'b'));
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
    // Entries above the first header belong to a section with an empty name and can be asked for
    // by it.
    EXPECT_EQ(ini.readString("", "solta"), "antes de qualquer secao");
    EXPECT_EQ(ini.readString("ip", "local"), "");
    // Blanks before the ';' do not stop the line from being a comment.
    EXPECT_EQ(ini.readString("ip", "database"), "");
    EXPECT_EQ(ini.readString("ip", ";local"), "") << "a ';' line is a comment, not a key";
    EXPECT_EQ(ini.readString("ip", "#senha"), "cerquilha") << "'#' starts no comment";
    EXPECT_EQ(ini.readString("ip", "linha sem igual"), "");
    // A line that starts with '=' is an entry whose key is empty, not an ignored line.
    EXPECT_EQ(ini.readString("ip", ""), "sem chave");
    EXPECT_EQ(ini.readString("a", "x"), "1") << "the name ends at the first ']'";
    EXPECT_EQ(ini.readString("a]b", "x"), "");
    EXPECT_EQ(ini.readString("incompleta", "y"), "2") << "a '[' line without ']' opens a section";
    // The unclosed header also ends the section before it, so y must not be found in "a".
    EXPECT_EQ(ini.readString("a", "y"), "");
}

namespace {
// Builds the bytes of a UTF-16 file, mark included, in either byte order.
QByteArray utf16(const QString& text, bool bigEndian) {
    QByteArray out(bigEndian ? "\xFE\xFF" : "\xFF\xFE");
    // Goes through UTF-16 units, not whole characters, so a character beyond the 16-bit range is
    // written as its two surrogates.
    for (QChar c : text) {
        // For example '€', U+20AC, splits into lo AC and hi 20, written AC 20 in little endian and
        // 20 AC in big endian.
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        if (bigEndian)
            out.append(hi).append(lo);
        else
            out.append(lo).append(hi);
    }
    return out;
}
} // namespace

// Where Windows 10 and 11 read otherwise than Wine's reader: they know no
// UTF-8 or UTF-16 BE mark (the bytes are ANSI text of the first line), end a
// section name at its first ']', open a section with a '[' line that has no
// ']', and take a ';' line for a comment.
TEST(IniFile, ReadsAsWindowsWhereWineDiffers) {
    // The mark's three bytes stand before the '[', so the first line is no header: [ip] never
    // opens and its key is not found there. [FilialMatriz], on a later line, is unaffected.
    const QByteArray marked = "\xEF\xBB\xBF[ip]\r\nlocal=h\r\n[FilialMatriz]\r\nCodLogica=1\r\n";
    const QByteArray bigEndian = utf16(QStringLiteral("[ip]\nlocal=h\n"), true);
    // The rows with "[x=1" show that a leading '[' is decided before any '=': the line opens a
    // section named "x=1" instead of adding a key to [s].
    const struct {
        QByteArray file, section, key, value;
    } cases[] = {
        {marked, "ip", "local", ""},
        {marked, "FilialMatriz", "CodLogica", "1"},
        {"\xEF\xBB\xBFk=v\n", "", "\xEF\xBB\xBFk", "v"},
        {"\xEF\xBB\xBF\r\n[ip]\r\nlocal=farm\xC3\xA1"
         "cia\r\n",
         "ip", "local",
         "farm\xC3\xA1"
         "cia"},
        {bigEndian, "ip", "local", ""},
        {"[a]b] x\nk=1\n", "a", "k", "1"},
        {"[a]b] x\nk=1\n", "a]b", "k", ""},
        {"[s]\n[ inc \t\nk=2\n", "inc", "k", "2"},
        {"[s]\n[ inc \t\nk=2\n", "s", "k", ""},
        {"[s]\nk=0\n[x=1\nk=3\n", "x=1", "k", "3"},
        {"[s]\n;k=c\n \t;j=c\nk=1\n", "s", ";k", ""},
        {"[s]\n;k=c\n \t;j=c\nk=1\n", "s", ";j", ""},
        {"[s]\n;k=c\n \t;j=c\nk=1\n", "s", "k", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.file, c.section, c.key), c.value)
            << c.file.left(40).toHex().constData() << " [" << c.section.constData() << "] "
            << c.key.constData();
}

TEST(IniFile, TellsTheEncodingsWindowsMisreads) {
    // A mark counts as a misread when something is lost by it. Followed directly by a line end and
    // plain ASCII, or by nothing at all, it gives None; with a section on its own line, closed or
    // not, it gives Utf8Mark. The same bytes after an "x" are no mark, and little-endian UTF-16 is
    // None because it is read correctly.
    const struct {
        QByteArray file;
        IniMisread misread;
    } cases[] = {
        {"", IniMisread::None},
        {"[ip]\nlocal=farm\xE1"
         "cia\n",
         IniMisread::None},
        {utf16(QStringLiteral("[ip]\nlocal=farmácia\n"), false), IniMisread::None},
        {"\xEF\xBB\xBF[ip]\nlocal=h\n", IniMisread::Utf8Mark},
        {"\xEF\xBB\xBF \t[ip\nlocal=h\n", IniMisread::Utf8Mark},
        {"\xEF\xBB\xBF\r\n[ip]\nlocal=h\n", IniMisread::None},
        {"\xEF\xBB\xBF;nota\n[ip]\ndatabase=farm\xC3\xA1"
         "cia\n",
         IniMisread::Utf8Mark},
        {"\xEF\xBB\xBF", IniMisread::None},
        {"x\xEF\xBB\xBF[ip]\n", IniMisread::None},
        {utf16(QStringLiteral("[ip]\nlocal=h\n"), true), IniMisread::Utf16BigEndian},
        {"\xFE\xFF", IniMisread::None},
    };
    // Pointer and length go together because the UTF-16 rows are full of NULs, which would end a
    // plain C string early.
    for (const auto& c : cases)
        EXPECT_EQ(iniMisread({c.file.constData(), size_t(c.file.size())}), c.misread)
            << c.file.toHex().constData();

    // The advice that closes both messages, kept once so that the two expectations cannot drift
    // apart.
    const QString save = QStringLiteral("Abra o arquivo no Bloco de Notas e salve-o com a "
                                        "codificação ANSI ou Unicode (UTF-16 LE).");
    EXPECT_EQ(iniMisreadMessage(IniMisread::Utf8Mark, "sistema_kuv.ini"),
              QStringLiteral("O arquivo sistema_kuv.ini está gravado em UTF-8 com marca (BOM), que "
                             "o Windows não entende: ele lê o arquivo como ANSI, perde a seção que "
                             "estiver na primeira linha e troca as letras acentuadas. ") +
                  save);
    EXPECT_EQ(iniMisreadMessage(IniMisread::Utf16BigEndian, "sistema_kuv.ini"),
              QStringLiteral("O arquivo sistema_kuv.ini está gravado em UTF-16 BE (Unicode big "
                             "endian), que o Windows não entende: nenhuma configuração dele é "
                             "lida. ") +
                  save);
    // With nothing misread there is no message; a null and an empty QString compare equal, so
    // either satisfies this.
    EXPECT_EQ(iniMisreadMessage(IniMisread::None, "sistema_kuv.ini"), QString());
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
    // Sections of the same name are not merged. The lookup stays in the first [ip], so a key
    // present only in the repeated [IP] counts as missing.
    EXPECT_EQ(ini.readString("ip", "database"), "");
    EXPECT_EQ(ini.readString("outra", "k"), "1");
}

TEST(IniFile, ByteOrderMarkChoosesTheEncoding) {
    const QString text = QString::fromUtf8("[ip]\r\ndatabase=farmácia €\r\nlocal=ā ć ώ 😀\r\n");
    const QByteArray le = utf16(text, false);
    // The second file ends in half a UTF-16 unit; the odd byte must neither spoil the values
    // before it nor make the file unreadable.
    for (const QByteArray& file : {le, le + "x"}) {
        const IniFile ini = IniFile::fromBytes(file);
        // Values come back as Windows-1252 bytes whatever the file's encoding: 'á' becomes E1 and
        // '€' becomes 80.
        EXPECT_EQ(ini.readString("ip", "database"), "farm\xE1"
                                                    "cia \x80")
            << file.toHex().constData();
        // Outside Windows-1252: the best-fit look-alike, else '?' per UTF-16 unit.
        EXPECT_EQ(ini.readString("ip", "local"), "a c ? ??") << file.toHex().constData();
    }
    // Without that mark the bytes are Windows-1252, UTF-8 or not.
    EXPECT_EQ(read("[s]\nk=farm\xC3\xA1"
                   "cia\n",
                   "s", "k"),
              "farm\xC3\xA1"
              "cia");
    // Read byte by byte, the name between the brackets is NUL, s, NUL. A name ends at its first
    // NUL, so this one is empty and no section "s" exists.
    EXPECT_EQ(read(withNuls("[\0s\0]\0\n\0k\0=\0v\0"), "s", "k"), "") << "UTF-16 needs its mark";
    // A second mark is text, not a blank.
    EXPECT_EQ(read("\xFF\xFE\xFF\xFE[\0s\0]\0\n\0k\0=\0v\0", "s", "k"), "");
}

// After a UTF-8 mark the bytes are Windows-1252 characters, well-formed
// UTF-8 or not.
TEST(IniFile, Utf8AfterAMarkIsReadAsAnsi) {
    const QByteArray cases[] = {
        "\xC3\xA7\xE2\x82\xAC|",
        "\xC0\x80|",
        "\xED\xA0\x80|",
        "\xF4\x90\x80\x80|",
        "\xF8\x88|",
        "\xE2\x82|",
        "x\xE2\x82",
        "\xF0\x9F\x98\x80|",
    };
    // The mark has the first line to itself so that [s] opens normally on the next. Input and
    // expectation are the same bytes, so decoding or replacing any of them would fail the row.
    for (const QByteArray& bytes : cases)
        EXPECT_EQ(read("\xEF\xBB\xBF\n[s]\nk=" + bytes, "s", "k"), bytes)
            << bytes.toHex().constData();
}

TEST(IniFile, CarriageReturnsAloneEndLines) {
    // Mixes lone CRs, an empty line between two of them and a CRLF in one file. The last line has
    // no end and closes with \x1A, which is trimmed from the value.
    const IniFile ini = IniFile::fromBytes("[ip]\rlocal=h\r\rdatabase=d\n[t]\r\nk=x\x1A");
    EXPECT_EQ(ini.readString("ip", "local"), "h");
    EXPECT_EQ(ini.readString("ip", "database"), "d");
    EXPECT_EQ(ini.readString("t", "k"), "x");
}

TEST(IniFile, NamesEndAtNulAndFoldOnlyAscii) {
    // The header holds a NUL after "ip", so the section is found as plain "ip" and the "x" behind
    // it is dropped.
    const IniFile ini = IniFile::fromBytes(withNuls("[ip\0x]\nlocal=h\n[\xC7]\n\xC1=1\n"));
    EXPECT_EQ(ini.readString("IP", "LOCAL"), "h");
    EXPECT_EQ(ini.readString("\xC7", "\xC1"), "1");
    // E7 is the lower-case form of C7 in Windows-1252, yet it must not match.
    EXPECT_EQ(ini.readString("\xE7", "\xC1"), "");
    EXPECT_EQ(ini.readString(" ip\t", "\tlocal "), "h") << "the names asked for are trimmed too";
}

// On Linux a folder name is bytes: one written in Latin-1 by an old copy is
// no valid UTF-8 and no QString holds it.
#ifndef _WIN32
TEST(IniFile, ReadsFromAFolderWhoseNameIsNotUtf8) {
    QTemporaryDir dir;
    const std::filesystem::path folder =
        std::filesystem::path(QFile::encodeName(dir.path()).toStdString()) / "farm\xE1"
                                                                             "cia";
    // Folder and file are made through byte paths, since the name cannot pass through a QString;
    // the reader must accept such a path unchanged.
    std::filesystem::create_directory(folder);
    {
        std::FILE* f = std::fopen((folder / "sistema_kuv.ini").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("[ip]\nlocal=servidor\n", f);
        // Closing flushes the buffered text, so it has to come before the reader opens the file.
        std::fclose(f);
    }
    EXPECT_EQ(IniFile(folder / "sistema_kuv.ini").readString("ip", "local"), "servidor");
    std::filesystem::remove_all(folder);
}
#endif

TEST(IniFile, BinaryGarbageNeitherCrashesNorHides) {
    // The fixed seed gives the same 200 inputs on each run, so a failure can be repeated.
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 200; ++round) {
        // The size runs from 0 to 4095, so a round may have no junk at all.
        QByteArray junk(int(rng.bounded(4096)), '\0');
        for (char& c : junk)
            c = char(rng.bounded(256));
        // The line end after the junk keeps its last line from swallowing the [ip] header. The
        // junk behind the entry cannot replace it, because the first occurrence wins.
        const QByteArray content = junk + "\n[ip]\nlocal=achou\n" + junk;
        const QByteArray local = read(content, "ip", "local");
        // Junk may itself open an "[ip]" first; it can never leave it unreadable otherwise.
        const bool junkMayHoldIp = junk.toLower().contains("ip") || junk.startsWith("\xFF\xFE") ||
                                   junk.startsWith("\xFE\xFF");
        // Rounds whose junk could open its own [ip], or that start with a UTF-16 mark, have no
        // predictable value; for them the test is just that the reading above returned.
        if (!junkMayHoldIp) {
            EXPECT_EQ(local, "achou");
        }
    }
}

TEST(IniFile, TenMegabyteLinesAreHandled) {
    // 10 MiB stays below the 16 MiB cap, so these inputs are parsed and not refused.
    const QByteArray big(10 * 1024 * 1024, 'x');
    EXPECT_EQ(read(big + "\n[ip]\nlocal=h\n", "ip", "local"), "h");
    EXPECT_EQ(read("[ip]\nvalor=" + big + "\n", "ip", "valor"), QByteArray(2047, 'x'));
    // The header has no ']', so its name runs to the end of the line, and a name of that size must
    // still find its section.
    EXPECT_EQ(read("[ip]\n[" + big + "\nlocal=h\n", big, "local"), "h");
    EXPECT_EQ(read("[ip]\n" + big + "=chave enorme\n", "ip", big), "chave enorme");
    // Without a closing quote the opening one is ordinary text and takes one of the 2047 bytes,
    // leaving 2046 for the x's.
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
    // The padding continues the ';' line that head ends with, so it adds no entry. Its length
    // brings the file to exactly the cap and puts [outra] in the last bytes, where even a small
    // cut would lose it.
    file.write(QByteArray(IniFile::kMaxFileSize - head.size() - tail.size(), 'x'));
    file.write(tail);
    file.close();
    ASSERT_EQ(QFileInfo(path).size(), IniFile::kMaxFileSize);
    const IniFile whole(path);
    EXPECT_EQ(whole.readString("ip", "local"), "inicio");
    EXPECT_EQ(whole.readString("outra", "k"), "alem");

    // One byte more is enough to pass the cap.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("x");
    file.close();
    const QString message = QStringLiteral(
        "O arquivo grande.ini tem mais de 16 MB e não foi lido. Corrija o arquivo grande.ini.");
    EXPECT_EQ(IniFile::tooLargeMessage("grande.ini"), message);
    // The refusal has to come from the constructor, before any lookup; reaching the line after it
    // means that the file was accepted.
    try {
        const IniFile refused(path);
        ADD_FAILURE() << "read";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), message);
    }
    // Bytes given directly fall under the same cap, and size alone decides: this content is
    // nothing but empty lines.
    EXPECT_THROW(IniFile::fromBytes(QByteArray(IniFile::kMaxFileSize + 1, '\n')), AppError);
}
