/*
 * These tests follow a password from raw input to scrambled text: the first line is cut out, its
 * bytes are decoded to UTF-16, the text is converted to Windows-1252, and the result is scrambled
 * with the installation key. Decoding and conversion give either a result or a message saying why
 * the password is refused, with the result left empty. The steps are tested one by one; outside
 * Windows, the finished tool is also run as a process. Unscrambling works as the check throughout,
 * so both directions must use the same key.
 */
#include "app/CriptoSenha.h"
#include "app/SenhaTool.h"

#include "app/SenhaInput.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

// The cut is at the first line feed, and a carriage return goes only when it stands right before
// it: "a\rb\n" keeps its inner one. Blanks stay, since they may belong to the password.
TEST(SenhaTool, FirstLineDropsItsLineEnd) {
    const struct {
        QByteArray raw, line;
    } cases[] = {
        {"", ""},           {"\n", ""},         {"abc", "abc"},      {"abc\n", "abc"},
        {"abc\r\n", "abc"}, {"a\rb\n", "a\rb"}, {"abc\nxyz", "abc"}, {" a b \n", " a b "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstLine(c.raw), c.line) << c.raw.toHex().constData();
}

TEST(SenhaTool, RefusesPasswordsThatWouldNotComeBack) {
    EXPECT_EQ(passwordProblem(""), "Senha vazia.");
    const QString badByte = QString::fromUtf8("A senha não pode conter os bytes 0 ou 255.");
    // The explicit length keeps the zero byte in the array; a plain literal would end at "a" and
    // be accepted.
    EXPECT_EQ(passwordProblem(QByteArray("a\0b", 3)), badByte);
    EXPECT_EQ(passwordProblem("ab\xFF"), badByte);
    // The bytes next to the two forbidden ones, 1 and 254, are still allowed. An empty message
    // means no problem.
    EXPECT_EQ(passwordProblem("\x01 \xFE"), "");
}

TEST(SenhaTool, InstallationKeyIsThreeUpperCaseLetters) {
    const QByteArray key = installScrambleKey();
    EXPECT_TRUE(QRegularExpression("^[A-Z]{3}$").match(QString::fromLatin1(key)).hasMatch());
    // "E" scrambles and "D" reverses it, given the same key.
    EXPECT_EQ(CriptoSenha("D", CriptoSenha("E", "senha", key), key), "senha");
}

namespace {
// The key is fetched twice, so this also relies on it being the same at each call.
QByteArray roundTrip(const QByteArray& password) {
    return CriptoSenha("D", CriptoSenha("E", password, installScrambleKey()), installScrambleKey());
}
} // namespace

TEST(SenhaTool, TypedTextBecomesWindows1252) {
    // Literals are split after a hexadecimal escape where the next letter is itself a hexadecimal
    // digit: "\xE1cia" would take the c into the escape. U+0081 and U+009D have no character in
    // Windows-1252 and pass as the bytes of the same value.
    const struct {
        std::u16string typed;
        QByteArray bytes;
    } cases[] = {
        {u"farmácia", "farm\xE1"
                      "cia"},
        {u"Ação€Š~", "A\xE7\xE3o\x80\x8A~"},
        {u"\u0081\u009D", "\x81\x9D"},
        {u"", ""}, // refused later, as any empty password
    };
    for (const auto& c : cases) {
        const Password1252 p = toWindows1252(c.typed);
        EXPECT_EQ(p.bytes, c.bytes) << p.bytes.toHex().constData();
        EXPECT_TRUE(p.problem.isEmpty());
        // An empty text converts without a problem here, so there is nothing to scramble.
        if (!c.bytes.isEmpty()) {
            EXPECT_EQ(roundTrip(p.bytes), c.bytes);
        }
    }
}

// The message points at the character by its place; the character itself is
// part of the secret.
TEST(SenhaTool, RefusesACharacterOutsideWindows1252ByPlace) {
    // Places count from 1 and only the first unsuitable character is reported: the second row has
    // two and names place 1. An emoji, two UTF-16 units long, is reported once.
    const struct {
        std::u16string typed;
        int place;
    } cases[] = {
        {u"ab\u0142c", 3},
        {u"\U0001F600x\u0142", 1},
        {u"\u2028", 1},
        {u"a\xE7\U0001F600", 3},
    };
    for (const auto& c : cases) {
        const Password1252 p = toWindows1252(c.typed);
        // The characters before the bad one are not handed back as a shortened password.
        EXPECT_TRUE(p.bytes.isEmpty());
        EXPECT_EQ(p.problem, QString::fromUtf8("O %1º caractere da senha não existe no "
                                               "Windows-1252, a codificação em que o acerto "
                                               "envia a senha ao servidor; troque-o por outro.")
                                 .arg(c.place));
    }
}

namespace {
// The encodings that may have written a pipe, as each system names them.
PipeEncoding encoding(unsigned codePage) {
    // The name is what refusal messages show for this encoding. The lambda copies the number
    // because it is called after this function has returned.
    return {QString::number(codePage), [codePage](const QByteArray& bytes, std::u16string& text) {
#ifdef _WIN32
                return decodeCodePage(bytes, codePage, text);
#else
                // Any number other than 850 and 1252 selects UTF-8; the tests pass 65001 for it.
                const char* name = codePage == 850 ? "CP850" : codePage == 1252 ? "CP1252" : "UTF-8";
                return decodeCodeset(bytes, name, text);
#endif
            }};
}
} // namespace

// A pipe's bytes say one password whatever wrote them, or are refused: cmd
// writes in the console's code page (850, or 1252 after chcp 1252), other
// programs in the ANSI code page or UTF-8, and Windows PowerShell 5 in ASCII
// with '?' for every other character.
TEST(SenhaTool, APipedPasswordIsTakenOnlyWhenItsBytesSayOnePassword) {
    // The order of the candidates is the order of their names in the refusal message.
    const std::vector<PipeEncoding> cmd850 = {encoding(850), encoding(1252), encoding(65001)};
    const std::vector<PipeEncoding> cmd1252 = {encoding(1252), encoding(65001)};
    const QString typeIt = QString::fromUtf8(
        "A senha foi recusada para não embaralhar uma senha diferente. Execute acerto-senha sem "
        "redirecionar a entrada e digite a senha quando aparecer \"Senha:\", ou informe-a no "
        "programa de instalação.");
    const QString lost = QString::fromUtf8("A senha veio por redirecionamento (| ou <) e contém "
                                           "\"?\", que pode ser um caractere perdido no caminho: "
                                           "o Windows PowerShell troca por \"?\" cada caractere "
                                           "fora do ASCII. ") +
                         typeIt;
    const auto ambiguous = [&typeIt](const char* names) {
        return QString::fromUtf8("A senha veio por redirecionamento (| ou <) com caracteres fora "
                                 "do ASCII, que dizem senhas diferentes conforme a codificação em "
                                 "que foram gravados (%1): o cmd usa a página de código do "
                                 "console, outros programas a do Windows ou UTF-8. ")
                   .arg(QString::fromUtf8(names)) +
               typeIt;
    };
    const QString in850 = ambiguous("850, 1252, 65001"), in1252 = ambiguous("1252, 65001");
    // Plain ASCII reads alike in every candidate and is taken. The bytes E7 E3 are "çã" in 1252
    // and "þÒ" in 850, so they are refused when both are candidates; with 1252 and UTF-8 they are
    // taken, because they aren't valid UTF-8. The message lists all candidates, even one that
    // couldn't decode the bytes.
    const struct {
        const std::vector<PipeEncoding>* candidates;
        QByteArray bytes;
        std::u16string text;
        QString problem;
    } cases[] = {
        {&cmd850, "senha-123 ;=!", u"senha-123 ;=!", {}},
        {&cmd850, "A\x87\xC6o", u"", in850},         // "Ação" in code page 850
        {&cmd850, "A\xE7\xE3o", u"", in850},         // in 1252
        {&cmd850, "A\xC3\xA7\xC3\xA3o", u"", in850}, // in UTF-8
        {&cmd850, "A??o", u"", lost},                // from Windows PowerShell 5
        {&cmd1252, "A\xE7\xE3o", u"Ação", {}},       // not UTF-8: one reading
        {&cmd1252, "A\xC3\xA7\xC3\xA3o", u"", in1252},
        {&cmd1252, "quem?", u"", lost},
    };
    for (const auto& c : cases) {
        const PipedPassword p = decodePipedPassword(c.bytes, *c.candidates, true);
        EXPECT_EQ(p.text, c.text) << c.bytes.toHex().constData();
        EXPECT_EQ(p.problem, c.problem) << c.bytes.toHex().constData();
    }
    // Where a '?' is no lost character, it is the password's own.
    EXPECT_EQ(decodePipedPassword("quem?", cmd1252, false).text, u"quem?");
    // C3 opens a two-byte UTF-8 sequence that never ends, so the only candidate fails and no
    // reading is left.
    const PipedPassword none = decodePipedPassword("a\xC3", {encoding(65001)}, false);
    EXPECT_TRUE(none.text.empty());
    EXPECT_EQ(none.problem, undecodableMessage("65001"));
}

#ifdef _WIN32
#include <windows.h>

TEST(SenhaTool, DecodesTheCodePageOfAPipe) {
    std::u16string text;
    ASSERT_TRUE(decodeCodePage("\x87\xC6\x80", 850, text)) << "a console's code page";
    EXPECT_EQ(text, u"çãÇ");
    // The byte 80 is "Ç" in page 850 and "€" in 1252. The same string is reused, so a decode must
    // replace its old content, not append to it.
    ASSERT_TRUE(decodeCodePage("\xE7\xE3\x80", 1252, text));
    EXPECT_EQ(text, u"çã€");
    EXPECT_FALSE(decodeCodePage("a\xC3", CP_UTF8, text));
}
#else
#include <QProcess>

TEST(SenhaTool, DecodesTheLocalesEncoding) {
    std::u16string text;
    ASSERT_TRUE(decodeCodeset("farm\xC3\xA1"
                              "cia",
                              "UTF-8", text));
    EXPECT_EQ(text, u"farmácia");
    ASSERT_TRUE(decodeCodeset("\x87\xC6", "CP850", text));
    EXPECT_EQ(text, u"çã");
    ASSERT_TRUE(decodeCodeset("\xE1", "ISO-8859-1", text));
    EXPECT_EQ(text, u"á");
    EXPECT_FALSE(decodeCodeset("a\xC3", "UTF-8", text));
    // This is the name glibc gives the ASCII codeset of the C locale; a byte above 127 must fail
    // there.
    EXPECT_FALSE(decodeCodeset("\xE1", "ANSI_X3.4-1968", text));
}

// The tool as an installer runs it: the password on a pipe, in the locale's
// encoding; the scrambled text alone on standard output.
TEST(SenhaTool, ToolScramblesWhatThePipeCarries) {
    // Expected passwords are in Windows-1252, whatever the locale of the input: the three UTF-8
    // bytes of "€" become the single byte 80. The refused rows cover a character outside
    // Windows-1252, broken UTF-8, and non-ASCII bytes in the C locale.
    const struct {
        const char* locale;
        QByteArray input;
        QByteArray password; // empty: refused
    } cases[] = {
        {"C.UTF-8",
         "farm\xC3\xA1"
         "cia\n",
         "farm\xE1"
         "cia"},
        {"C.UTF-8",
         "\xE2\x82\xAC"
         "uro\r\nsegunda linha",
         "\x80"
         "uro"},
        {"C.UTF-8", "ab\xC5\x82\n", ""},
        {"C.UTF-8", "a\xE1\n", ""},
        {"C", "ascii\n", "ascii"},
        {"C", "\xC3\xA1\n", ""},
    };
    for (const auto& c : cases) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL outranks LANG and the other LC_ variables inherited from whoever runs the tests.
        env.insert("LC_ALL", c.locale);
        tool.setProcessEnvironment(env);
        tool.start(ACERTO_SENHA_EXE, {});
        tool.write(c.input);
        // This gives the tool its end of input once the bytes are written; a tool reading to the
        // end would otherwise wait until the timeout below.
        tool.closeWriteChannel();
        ASSERT_TRUE(tool.waitForFinished(10000));
        const QByteArray out = tool.readAllStandardOutput();
        const QByteArray err = tool.readAllStandardError();
        if (c.password.isEmpty()) {
            EXPECT_EQ(tool.exitCode(), 1) << c.input.toHex().constData();
            // A refusal leaves standard output empty, so a caller capturing it gets no text to
            // mistake for a scrambled password.
            EXPECT_TRUE(out.isEmpty()) << out.constData();
            EXPECT_FALSE(err.isEmpty());
        } else {
            EXPECT_EQ(tool.exitCode(), 0) << err.constData();
            // This must stop the test on failure, because the next line cuts off the last byte
            // whatever it is.
            ASSERT_TRUE(out.endsWith('\n'));
            // The tool scrambled in its own process, so its key has to equal the one computed
            // here.
            EXPECT_EQ(CriptoSenha("D", out.chopped(1), installScrambleKey()), c.password);
            EXPECT_TRUE(err.isEmpty()) << err.constData();
        }
    }
}
#endif
