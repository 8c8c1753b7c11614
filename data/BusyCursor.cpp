#include "data/BusyCursor.h"

namespace {
BusyCursor::Hook g_push = nullptr;
BusyCursor::Hook g_pop = nullptr;
} // namespace

void BusyCursor::setHooks(Hook push, Hook pop) {
    g_push = push;
    g_pop = pop;
}

BusyCursor::BusyCursor() {
    if (g_push)
        g_push();
}

BusyCursor::~BusyCursor() {
    if (g_pop)
        g_pop();
}
