/*
 * Tests a scrambler that turns bytes into hex text and back, with mode "E" scrambling and mode "D"
 * unscrambling. scrambleWithOffset is given the starting offset, so its output can be compared
 * with fixed text; mode "E" draws the offset at random and is tested by round trips and by
 * counting. The offset is the first hex pair of the result, which is how "D" knows where to start.
 * From there the scrambled byte of one character is the offset for the next.
 */
#include "app/CriptoSenha.h"
#include "data/Errors.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {
// The fixed texts below are worked out for these three letters, so another key needs new expected
// values.
const QByteArray kKey = "ABC";

// Codes 0 and 255 are left out because the sum is taken modulo 255, where the two are equal; 1 to
// 254 stay distinct.
QByteArray allCodes() {
    QByteArray text;
    for (int c = 1; c <= 254; ++c)
        text.append(char(c));
    return text;
}

// The conversion error's message for unscrambling `input`, or a marker when none.
QString unscrambleError(const QByteArray& input) {
    // Another exception type is not caught here and fails the calling test.
    try {
        CriptoSenha("D", input, kKey);
    } catch (const ConvertError& e) {
        return e.message();
    }
    // Equal to none of the expected messages, so an input that unscrambles after all shows up as a
    // mismatch.
    return QStringLiteral("<no error>");
}
} // namespace

TEST(CriptoSenha, EveryCodeFromOneTo254RoundTripsWithVariousKeys) {
    // The 254 characters are longer than each of these keys, so the key wraps in every run; the
    // last key has codes above 0x7F, where a plain char may be negative.
    for (const QByteArray key : {"ABC", "ZZZ", "K", "ABCDE", "\x7F\x80\xFF"}) {
        SCOPED_TRACE(key.toStdString());
        // Giving the offset pins the edges of the modulo 255 sum, which a random draw would hit
        // only now and then.
        for (int offset : {0, 1, 127, 254, 255}) {
            const QByteArray text = allCodes();
            EXPECT_EQ(CriptoSenha("D", scrambleWithOffset(quint8(offset), text, key), key), text)
                << "offset " << offset;
        }
        // These go through mode "E" and its random offset, so a failure here may not show again on
        // the next run.
        for (int c = 1; c <= 254; ++c) {
            const QByteArray one(1, char(c));
            ASSERT_EQ(CriptoSenha("D", CriptoSenha("E", one, key), key), one) << "code " << c;
        }
    }
}

TEST(CriptoSenha, ScrambledTextIsUpperCaseHexOfTwoPlusTwoN) {
    static const QRegularExpression upperHex("^[0-9A-F]*$");
    for (const QByteArray& input :
         {QByteArray(), QByteArray("a"), QByteArray("senha"), allCodes()}) {
        const QByteArray out = CriptoSenha("E", input, kKey);
        // One pair for the offset and one per character: "senha" gives 2 + 2 * 5 = 12 digits, the
        // empty text just 2.
        EXPECT_EQ(out.size(), 2 + 2 * input.size());
        EXPECT_TRUE(upperHex.match(QString::fromLatin1(out)).hasMatch()) << out.constData();
    }
}

TEST(CriptoSenha, ScramblingTwiceGivesDifferentTextsThatBothUnscramble) {
    // The starting offset is random; eight equal draws in a row would be a broken source.
    const QByteArray input = "segredo";
    const QByteArray first = CriptoSenha("E", input, kKey);
    bool differs = false;
    for (int attempt = 0; attempt < 8 && !differs; ++attempt) {
        const QByteArray again = CriptoSenha("E", input, kKey);
        EXPECT_EQ(CriptoSenha("D", again, kKey), input);
        // Text and key are the same in each attempt, so a different result means a different
        // offset.
        differs = again != first;
    }
    EXPECT_TRUE(differs);
    EXPECT_EQ(CriptoSenha("D", first, kKey), input);
}

TEST(CriptoSenha, RandomOffsetTakesEveryValue) {
    QSet<QByteArray> offsets;
    // The empty text scrambles to the offset pair alone, so the set collects offsets. The limit
    // ends the loop when some value does not turn up; with equal chances, 20000 draws practically
    // cannot miss one of 256.
    for (int i = 0; i < 20000 && offsets.size() < 256; ++i)
        offsets.insert(CriptoSenha("E", {}, kKey));
    EXPECT_EQ(offsets.size(), 256);
}

TEST(CriptoSenha, HandComputedExampleCyclesThroughTheKey) {
    // Offset 0x10, "abcd" with key "ABC":
    //   'a' (97+0x10)%255=113 ^'A' = 0x30;  'b' (98+0x30)=146 ^'B' = 0xD0;
    //   'c' (99+0xD0)%255=52  ^'C' = 0x77;  'd' (100+0x77)=219 ^'A' = 0x9A (key wraps).
    EXPECT_EQ(scrambleWithOffset(0x10, "abcd", kKey), "1030D0779A");
    // Unscrambling undoes each step: 0x30 ^ 'A' = 113, 113 - 0x10 = 97 = 'a'. Where the difference
    // is not above zero, 255 is added: 0x77 ^ 'C' = 52, 52 + 255 - 0xD0 = 99 = 'c'.
    EXPECT_EQ(CriptoSenha("D", "1030D0779A", kKey), "abcd");
    EXPECT_EQ(CriptoSenha("D", "1030d0779a", kKey), "abcd");
    // Only the third key letter differs: 'D' ^ 0x77 = 51, 51 + 255 - 0xD0 = 'b'.
    EXPECT_EQ(CriptoSenha("D", "1030D0779A", "ABD"), "abbd");
}

TEST(CriptoSenha, CodesZeroAnd255ScrambleAlikeAndComeBackTogether) {
    EXPECT_EQ(scrambleWithOffset(0x41, QByteArray(1, '\0'), kKey), "4100");
    EXPECT_EQ(scrambleWithOffset(0x41, "\xFF", kKey), "4100");
    // 0x00 ^ 'A' = 0x41 equals the offset, and a zero difference also gets 255 added, hence 0xFF.
    EXPECT_EQ(CriptoSenha("D", "4100", kKey), "\xFF");
    // With the running offset at 255 both come back as 0.
    EXPECT_EQ(scrambleWithOffset(0xFF, QByteArray(1, '\0'), kKey), "FF41");
    EXPECT_EQ(scrambleWithOffset(0xFF, "\xFF", kKey), "FF41");
    // 0x41 ^ 'A' = 0, and 0 + 255 - 0xFF = 0. The expected byte is built with a length because a
    // zero in a plain literal would end the text.
    EXPECT_EQ(CriptoSenha("D", "FF41", kKey), QByteArray(1, '\0'));
}

// After the offset whole pairs are read, but at least one pair even if a single digit is left.
TEST(CriptoSenha, ShortAndOddLengthInputs) {
    EXPECT_EQ(scrambleWithOffset(0x10, "", kKey), "10");
    // Three characters: the third is a one-digit pair (0x3 ^ 'A' = 66, 66 - 0x10 = '2').
    EXPECT_EQ(CriptoSenha("D", "103", kKey), "2");
    // Five characters: the fifth is never read, even when it is not a digit.
    EXPECT_EQ(CriptoSenha("D", "1030D", kKey), "a");
    EXPECT_EQ(CriptoSenha("D", "1030Z", kKey), "a");
    EXPECT_EQ(CriptoSenha("D", "1030D07", kKey), "ab");
    EXPECT_EQ(CriptoSenha("D", "1030D0779A!", kKey), "abcd");
}

// The message quotes '$' and the characters of the failing pair. "1" and "10" pass as offsets and
// fail on the empty pair after them, so unscrambling needs at least one digit beyond the offset.
// Blanks, signs and the prefixes '$' and 'x' are refused, not skipped. A zero byte stays in the
// message, and high bytes appear as Windows-1252 characters.
TEST(CriptoSenha, BadPairsFailWithTheCharactersRead) {
    const struct {
        QByteArray input;
        QString message;
    } cases[] = {
        {"", "'$' is not a valid integer value"},
        {"1", "'$' is not a valid integer value"},
        {"10", "'$' is not a valid integer value"},
        {"G", "'$G' is not a valid integer value"},
        {"G130", "'$G1' is not a valid integer value"},
        {"10G1", "'$G1' is not a valid integer value"},
        {"10 1", "'$ 1' is not a valid integer value"},
        {" 1030", "'$ 1' is not a valid integer value"},
        {"10+1", "'$+1' is not a valid integer value"},
        {"10-1", "'$-1' is not a valid integer value"},
        {"10$1", "'$$1' is not a valid integer value"},
        {"10x1", "'$x1' is not a valid integer value"},
        {"100x", "'$0x' is not a valid integer value"},
        {"1030D0779G", "'$9G' is not a valid integer value"},
        {"10G", "'$G' is not a valid integer value"},
        {"1030D0 7", "'$ 7' is not a valid integer value"},
        {QByteArray("10\0"
                    "1",
                    4),
         QString("'$") + QChar(0) + "1' is not a valid integer value"},
        {"10\xE9\x80", QString::fromUtf8("'$é€' is not a valid integer value")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unscrambleError(c.input), c.message) << c.input.toHex().constData();
}

TEST(CriptoSenha, OtherModesGiveTheEmptyText) {
    for (const QByteArray mode : {"X", "e", "d", "", "EE", " D", "D "}) {
        EXPECT_TRUE(CriptoSenha(mode, "1030D0779A", kKey).isEmpty()) << mode.constData();
        // Mode "D" would fail on this empty text and "E" would give two digits, so an empty result
        // shows that neither ran.
        EXPECT_TRUE(CriptoSenha(mode, "", kKey).isEmpty()) << mode.constData();
    }
}
