#include "data/Ansi.h"

#include <gtest/gtest.h>

namespace {
QByteArray hex(const QByteArray& bytes) {
    return bytes.toHex(' ');
}
} // namespace

// Each byte is one character, 0x80..0x9F by Windows' table and the five
// undefined ones as the C1 control of the same code; the exact conversion
// gives every byte back.
TEST(Ansi, EveryByteDecodesAndComesBackWhole) {
    const struct {
        unsigned char byte;
        char16_t unit;
    } high[] = {
        {0x41, u'A'},   {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081},
        {0x82, 0x201A}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F},
        {0x90, 0x0090}, {0x98, 0x02DC}, {0x9D, 0x009D}, {0x9F, 0x0178},
        {0xA0, 0x00A0}, {0xE7, 0x00E7}, {0xFF, 0x00FF}, {0x00, char16_t(0)},
    };
    for (const auto& c : high)
        EXPECT_EQ(ansi::toUtf16(std::string_view(reinterpret_cast<const char*>(&c.byte), 1)),
                  std::u16string(1, c.unit))
            << int(c.byte);

    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const std::string_view bytes(all.constData(), size_t(all.size()));
    const std::u16string units = ansi::toUtf16(bytes);
    ASSERT_EQ(units.size(), 256u);
    EXPECT_EQ(ansi::toQString(all), QString::fromStdU16String(units));
    QString appended = QStringLiteral("x");
    appended.reserve(1000);
    ansi::appendTo(appended, bytes);
    EXPECT_EQ(appended, QStringLiteral("x") + QString::fromStdU16String(units));
    EXPECT_TRUE(ansi::fits(units));
    EXPECT_EQ(hex(ansi::fromUtf16Exact(units)), hex(all));
    EXPECT_EQ(hex(ansi::fromUtf16BestFit(units)), hex(all));
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(ansi::byteOf(units[size_t(b)]), b);
}

// Text to bytes, both ways Windows has, over the same cases: the exact
// conversion puts '?' for what has no byte; the best fit first takes a
// look-alike; the first unit without a byte is the one `firstUnfit` tells.
TEST(Ansi, ExactAndBestFitConversionsAndTheFitsCheck) {
    const struct {
        std::u16string text;
        QByteArray exact, bestFit;
        qsizetype unfit;
    } cases[] = {
        {u"", "", "", -1},
        {u"farmácia",
         "farm\xE1"
         "cia",
         "farm\xE1"
         "cia",
         -1},
        {u"Ação€Š~", "A\xE7\xE3o\x80\x8A~", "A\xE7\xE3o\x80\x8A~", -1},
        {u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D", "\x81\x8D\x8F\x90\x9D", -1},
        {u"\u00A0\u00FF\u007F?", "\xA0\xFF\x7F?", "\xA0\xFF\x7F?", -1},
        // C1 controls whose byte Windows-1252 gives to another character.
        {u"\u0080\u0099", "??", "??", 0},
        {u"ab\u0142c", "ab?c", "ablc", 2},
        {u"ā ć ώ", "? ? ?", "a c ?", 0},
        {u"x\u2248", "x?", "x\x98", 1},           // a look-alike among the high bytes
        {u"\uFF21\u2264\u3000", "???", "A= ", 0}, // full width, math, ideographic space
        {u"\u2028", "?", "?", 0},
        // Each half of a surrogate pair is one unit without a byte, paired or not.
        {u"\U0001F600x\u0142", "??x?", "??xl", 0},
        {u"a\xE7\U0001F600", "a\xE7??", "a\xE7??", 2},
        {std::u16string(1, char16_t(0xD800)) + u"x", "?x", "?x", 0},
    };
    for (const auto& c : cases) {
        const QString where = QString::fromStdU16String(c.text);
        EXPECT_EQ(hex(ansi::fromUtf16Exact(c.text)), hex(c.exact)) << where.toStdString();
        EXPECT_EQ(hex(ansi::fromUtf16BestFit(c.text)), hex(c.bestFit)) << where.toStdString();
        EXPECT_EQ(ansi::firstUnfit(c.text), c.unfit) << where.toStdString();
        EXPECT_EQ(ansi::fits(c.text), c.unfit < 0) << where.toStdString();
        EXPECT_EQ(ansi::fits(where), c.unfit < 0) << where.toStdString();
        if (c.unfit < 0) {
            EXPECT_EQ(ansi::toUtf16({c.exact.constData(), size_t(c.exact.size())}), c.text);
        }
    }
}

TEST(Ansi, TrimmedDropsCodesUpToSpaceAtBothEnds) {
    const struct {
        QByteArray in, out;
    } cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {QByteArray("\0 a b\x01", 6), "a b"},
        {"\xA0x\xA0", "\xA0x\xA0"},
        {"\x7F", "\x7F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(ansi::trimmed(c.in)), hex(c.out)) << hex(c.in).constData();
}
