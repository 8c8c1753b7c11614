/*
 * Tables of texts pin down how a typed quantity is read: a digit filter decides whether there is a
 * quantity at all, and a conversion then takes the whole text as a 32-bit number or refuses it.
 * The filter is checked alone, then together with the conversion, then the conversion's grammar
 * and range. The last test writes numbers in several notations and reads them back.
 */
#include "data/QuantityRules.h"

#include <gtest/gtest.h>
#include <limits>

namespace {
constexpr qint32 kMin = std::numeric_limits<qint32>::min();
constexpr qint32 kMax = std::numeric_limits<qint32>::max();

// The length goes along so that a zero byte stays in the view. From the pointer alone, the three
// bytes "12\0" would end at the zero and convert to 12 instead of being refused.
std::optional<qint32> convert(const QByteArray& text) {
    return StrToInt32(std::string_view(text.constData(), size_t(text.size())));
}

// The word for a refusal equals no number, so a refused text can't pass for a converted 0.
std::string show(const std::optional<qint32>& v) {
    return v ? std::to_string(*v) : std::string("fails");
}
} // namespace

TEST(ApenasDigitos, KeepsOnlyTheAsciiDigitsInOrder) {
    const struct {
        QByteArray text, digits;
    } cases[] = {
        {"", ""},
        {"abc", ""},
        {"+", ""},
        {"+-", ""},
        {"$AB", ""},
        {"x0F", "0"},
        {"12", "12"},
        {" -1 2x3\t", "123"},
        {"12-", "12"},
        {QByteArray("\x00"
                    "4\x00"
                    "2",
                    4),
         "42"},
        {"\xB2\xB3\xB9", ""}, // superscript digits of Latin-1 are not digits
        {"/0189:", "0189"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApenasDigitos(c.text), c.digits) << c.text.toHex().constData();
}

// What the quantity cell does with an entered text: no digit at all makes the
// quantity empty; otherwise the whole text must convert.
TEST(QuantityEntry, EnteredTexts) {
    // Refused means that the text has a decimal digit but doesn't convert. The value column counts
    // only for Value rows.
    enum Kind { Value, Empty, Refused };
    const struct {
        QByteArray text;
        Kind kind;
        qint32 value;
    } cases[] = {
        {"12", Value, 12},
        {"+12", Value, 12},
        {"007", Value, 7},
        {"0", Value, 0},
        {"-0", Value, 0},
        {"2147483647", Value, kMax},
        {"-3", Value, -3},
        {"-2147483648", Value, kMin},
        {"", Empty, 0},
        {"+", Empty, 0},
        {"-", Empty, 0},
        {"+-", Empty, 0},
        {"--", Empty, 0},
        {"abc", Empty, 0},
        {"$AB", Empty, 0},
        {"12-", Refused, 0},
        {"1-2", Refused, 0},
        {"--5", Refused, 0},
        {"+-5", Refused, 0},
        {"2147483648", Refused, 0},
        {"-2147483649", Refused, 0},
        {" 12", Value, 12},
        {"12 ", Refused, 0},
        {"x10", Value, 16},
        {"0x10", Value, 16},
        {"$1A", Value, 26},
        {"$FFFFFFF0", Value, -16},
        {"0x", Refused, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.constData());
        // "$AB" is Empty although its letters are hexadecimal digits, because the filter knows
        // only 0 to 9. "0x" does hold a digit, so it isn't empty, and is refused for having none
        // after the prefix.
        EXPECT_EQ(ApenasDigitos(c.text).isEmpty(), c.kind == Empty);
        if (c.kind == Value) {
            EXPECT_EQ(show(convert(c.text)), std::to_string(c.value));
        } else if (c.kind == Refused) {
            EXPECT_EQ(show(convert(c.text)), "fails");
        }
    }
}

// Spaces, one sign and one prefix may come first, in that order; then digits must run to the end.
// Hexadecimal is read as a 32-bit pattern before the sign applies: "$FFFFFFFF" is -1, so
// "-$FFFFFFFF" is 1, and "-$80000000" stays at the minimum. Leading zeros don't count towards the
// width. "18446744073709551617" is 2^64 + 1, which a wrapping 64-bit sum would take for 1.
TEST(StrToInt32, ConversionRule) {
    const struct {
        QByteArray text;
        std::optional<qint32> value;
    } cases[] = {
        // Blanks: only code 32, only in front.
        {"   7", 7},
        {"\t12", {}},
        {"\xA0"
         "12",
         {}},
        {"12 ", {}},
        {"1 2", {}},
        {"- 1", {}},
        {" ", {}},
        {"", {}},
        // Signs.
        {"+", {}},
        {"-", {}},
        {"+0", 0},
        {"-+1", {}},
        // Decimal bounds and leading zeros.
        {"00000000002147483647", kMax},
        {"-00000000002147483648", kMin},
        {"+2147483648", {}},
        {"99999999999999999999", {}},
        {"18446744073709551617", {}},
        {"1.0", {}},
        {"1e3", {}},
        {QByteArray("12\0", 3), {}},
        {"00x1", {}},
        // Hexadecimal prefixes and digits.
        {"$", {}},
        {"x", {}},
        {"X", {}},
        {"0x", {}},
        {"0X", {}},
        {"-$", {}},
        {"0X1f", 31},
        {"X1F", 31},
        {"$abcdef", 0xABCDEF},
        {"  -0x1", -1},
        {"+x10", 16},
        {"-$10", -16},
        {"-x10", -16},
        {"$FFFFFFFF", -1},
        {"$7fffffff", kMax},
        {"$80000000", kMin},
        {"-$80000000", kMin},
        {"-$FFFFFFFF", 1},
        {"$100000000", {}},
        {"$000000001", 1},
        {"$00000000000000000FFFFFFFF", -1},
        {"$0", 0},
        {"$ 1", {}},
        {"$+1", {}},
        {"0x-1", {}},
        {"0x0x1", {}},
        {"$$1", {}},
        {"x$1", {}},
        {"0xg", {}},
        {"$1G", {}},
        {"$1 ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show(convert(c.text)), show(c.value)) << c.text.toHex().constData();
}

TEST(StrToInt32, EveryWrittenFormReadsBack) {
    for (qint32 v :
         {kMin, kMin + 1, -65536, -16, -1, 0, 1, 9, 10, 15, 16, 255, 4096, kMax - 1, kMax}) {
        SCOPED_TRACE(v);
        const QByteArray dec = QByteArray::number(v);
        EXPECT_EQ(convert(dec), v);
        EXPECT_EQ(convert(" " + dec), v);
        // Zeros in front of a negative number put the sign in the middle, as in "000-16", which is
        // refused.
        EXPECT_EQ(convert("000" + dec), v >= 0 ? std::optional(v) : std::nullopt);
        // The cast writes a negative number as its two's-complement pattern: -16 becomes
        // "fffffff0".
        const QByteArray hex = QByteArray::number(quint32(v), 16);
        for (const QByteArray prefix : {"$", "x", "X", "0x", "0X"}) {
            EXPECT_EQ(convert(prefix + hex), v);
            EXPECT_EQ(convert(prefix + hex.toUpper()), v);
            EXPECT_EQ(convert("+" + prefix + "0000" + hex), v);
            EXPECT_EQ(convert("  " + prefix + hex), v);
        }
    }
}
