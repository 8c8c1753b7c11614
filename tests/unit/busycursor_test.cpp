#include "data/BusyCursor.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {
// The pointer changes the window layer was asked for, in order.
std::string g_changes;
void push() {
    g_changes += '+';
}
void pop() {
    g_changes += '-';
}

class BusyCursorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_changes.clear();
        BusyCursor::setHooks(push, pop);
    }
    void TearDown() override { BusyCursor::setHooks(nullptr, nullptr); }
};
} // namespace

// Nested busy steps (a write inside an apply, a connect inside an open) change
// the pointer once; steps one after the other each change it.
TEST_F(BusyCursorTest, OnlyTheOutermostChangesThePointer) {
    {
        BusyCursor outer;
        for (int i = 0; i < 3; ++i) {
            BusyCursor statement;
            BusyCursor inner;
        }
        EXPECT_EQ(g_changes, "+");
    }
    EXPECT_EQ(g_changes, "+-");
    { BusyCursor a; }
    { BusyCursor b; }
    EXPECT_EQ(g_changes, "+-+-+-");
}

TEST_F(BusyCursorTest, AnErrorInsideRestoresThePointerOnce) {
    try {
        BusyCursor outer;
        BusyCursor inner;
        throw std::runtime_error("statement failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(g_changes, "+-");
    { BusyCursor again; }
    EXPECT_EQ(g_changes, "+-+-");
}

// Hooks replaced while the pointer is busy: the pointer that was set is the
// one restored, and no restore comes without its set.
TEST_F(BusyCursorTest, HooksChangedWhileBusyStayPaired) {
    {
        BusyCursor outer;
        BusyCursor::setHooks(nullptr, nullptr);
    }
    EXPECT_EQ(g_changes, "+-");
    {
        BusyCursor outer;
        BusyCursor::setHooks(push, pop);
    }
    EXPECT_EQ(g_changes, "+-");
}
