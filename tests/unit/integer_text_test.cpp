#include "data/IntegerText.h"

#include <gtest/gtest.h>
#include <limits>

// Plain digits are read directly; anything else the general way, never lost.
TEST(IntegerText, PlainDigitsAndTheRest) {
    EXPECT_EQ(plainInteger("0"), 0);
    EXPECT_EQ(plainInteger("-2147483649"), -2147483649LL);
    EXPECT_EQ(plainInteger("+5"), std::nullopt);
    EXPECT_EQ(plainInteger("18446744073709551615"), std::nullopt);
    EXPECT_EQ(integerOf("42"), 42);
    EXPECT_EQ(integerOf("+5"), 5);
    EXPECT_EQ(integerOf(" 7"), 7);
    EXPECT_EQ(integerOf("18446744073709551615"), std::numeric_limits<qint64>::max());
}
