#include "data/Wipe.h"

namespace {
// Through a volatile pointer: stores to memory about to be released are
// otherwise dead to the compiler, which may drop them.
template <typename Unit> void clear(Unit* data, size_t size) {
    volatile Unit* p = data;
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}
} // namespace

void wipe(QByteArray& bytes) {
    clear(bytes.data(), size_t(bytes.size()));
}

void wipe(QString& text) {
    clear(reinterpret_cast<char16_t*>(text.data()), size_t(text.size()));
}

void wipe(std::u16string& text) {
    clear(text.data(), text.size());
}
