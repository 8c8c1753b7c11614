// Unscrambling any text either returns or throws the conversion error; whatever
// it returns scrambles back to the same text whenever that is possible.
#include "app/CriptoSenha.h"
#include "data/Errors.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {
void require(bool ok) {
    if (!ok)
        std::abort();
}

bool onlyCodes1To254(const QByteArray& text) {
    return !text.contains('\0') && !text.contains('\xFF');
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray key = "ABC";

    QByteArray plain;
    try {
        plain = CriptoSenha("D", input, key);
    } catch (const ConvertError& e) {
        require(e.message().startsWith("'$") &&
                e.message().endsWith("' is not a valid integer value"));
        require(e.message().size() <= 2 + 2 + 30);
        plain.clear();
    }
    if (!plain.isEmpty()) {
        // One character per pair after the first: the one at 3 always, then 5, 7, ...
        // while the position lies below the length.
        require(plain.size() == std::max<qsizetype>(1, (input.size() - 2) / 2));
        if (onlyCodes1To254(plain))
            require(CriptoSenha("D", CriptoSenha("E", plain, key), key) == plain);
        // A pair whose value XOR its key letter is 255 decodes to a byte that
        // cannot scramble back to it; all others reproduce the input exactly.
        bool exact = true;
        for (qsizetype i = 2, n = 0; i + 1 < input.size(); i += 2, ++n) {
            const unsigned v = input.mid(i, 2).toUInt(nullptr, 16);
            exact = exact && (v ^ unsigned(key[n % 3])) != 255;
        }
        const qsizetype used = 2 + 2 * plain.size();
        if (exact && used == input.size())
            require(scrambleWithOffset(quint8(input.left(2).toUInt(nullptr, 16)), plain, key) ==
                    input.toUpper());
    }

    // Scrambling any text gives 2 + 2n digits that come back for codes 1..254.
    const QByteArray scrambled = CriptoSenha("E", input, key);
    require(scrambled.size() == 2 + 2 * input.size());
    // (The empty text's two digits are too short to unscramble.)
    if (!input.isEmpty() && onlyCodes1To254(input))
        require(CriptoSenha("D", scrambled, key) == input);
    return 0;
}
