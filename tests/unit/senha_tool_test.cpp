#include "app/CriptoSenha.h"
#include "app/SenhaTool.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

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
    EXPECT_EQ(passwordProblem(QByteArray("a\0b", 3)), badByte);
    EXPECT_EQ(passwordProblem("ab\xFF"), badByte);
    EXPECT_EQ(passwordProblem("\x01 \xFE"), "");
}

TEST(SenhaTool, InstallationKeyIsThreeUpperCaseLetters) {
    const QByteArray key = installScrambleKey();
    EXPECT_TRUE(QRegularExpression("^[A-Z]{3}$").match(QString::fromLatin1(key)).hasMatch());
    EXPECT_EQ(CriptoSenha("D", CriptoSenha("E", "senha", key), key), "senha");
}
