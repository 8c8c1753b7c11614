#include "data/BusyCursor.h"

#include <thread>

namespace {
BusyCursor::Hook g_push = nullptr;
BusyCursor::Hook g_pop = nullptr;
// Nested busy steps show the one pointer of the outermost: each change of the
// pointer is a request to the window system.
int g_depth = 0;
BusyCursor::Hook g_pushedPop = nullptr;
// The pointer belongs to the window's thread: work of another thread (a
// search's reading, its stop) shows none.
std::thread::id g_hooksThread;

bool onHooksThread() {
    return g_hooksThread == std::thread::id() || g_hooksThread == std::this_thread::get_id();
}
} // namespace

void BusyCursor::setHooks(Hook push, Hook pop) {
    g_push = push;
    g_pop = pop;
    g_hooksThread = std::this_thread::get_id();
}

BusyCursor::BusyCursor() : m_shown(onHooksThread()) {
    if (!m_shown)
        return;
    if (g_depth++ > 0)
        return;
    g_pushedPop = g_push ? g_pop : nullptr;
    if (g_push)
        g_push();
}

BusyCursor::~BusyCursor() {
    if (!m_shown)
        return;
    if (--g_depth > 0)
        return;
    if (g_pushedPop)
        g_pushedPop();
    g_pushedPop = nullptr;
}
