#include "data/BusyCursor.h"

namespace {
BusyCursor::Hook g_push = nullptr;
BusyCursor::Hook g_pop = nullptr;
// Nested busy steps show the one pointer of the outermost: each change of the
// pointer is a request to the window system.
int g_depth = 0;
BusyCursor::Hook g_pushedPop = nullptr;
} // namespace

void BusyCursor::setHooks(Hook push, Hook pop) {
    g_push = push;
    g_pop = pop;
}

BusyCursor::BusyCursor() {
    if (g_depth++ > 0)
        return;
    g_pushedPop = g_push ? g_pop : nullptr;
    if (g_push)
        g_push();
}

BusyCursor::~BusyCursor() {
    if (--g_depth > 0)
        return;
    if (g_pushedPop)
        g_pushedPop();
    g_pushedPop = nullptr;
}
