/*
 * Converts between Windows-1252 bytes and UTF-16 through two tables: the characters of bytes 0x80
 * to 0x9F, and a sorted list of look-alikes. Encoding tries the exact byte first, then the
 * look-alike, then '?'. One input unit gives one output unit either way, so lengths and positions
 * carry over.
 */
#include "app/Cp1252.h"

#include <algorithm>
#include <iterator>

namespace {
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct BestFit {
    char16_t unit;
    unsigned char byte;
};
constexpr BestFit kBestFit[] = {
#include "app/Cp1252BestFit.inc"
};
// The binary search in fromUtf16BestFit relies on this order; an entry out of place could be
// missed.
static_assert(std::is_sorted(std::begin(kBestFit), std::end(kBestFit),
                             [](const BestFit& a, const BestFit& b) { return a.unit < b.unit; }));
} // namespace

namespace cp1252 {
std::u16string toUtf16(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Outside 0x80 to 0x9F the byte and the code unit are the same number; byte 0x80 takes
        // kHigh[0], which is 0x20AC, the euro sign.
        out[i] = (c >= 0x80 && c < 0xA0) ? kHigh[c - 0x80] : char16_t(c);
    }
    return out;
}

int byteOf(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == unit)
            return 0x80 + i;
    return -1;
}

QByteArray fromUtf16BestFit(std::u16string_view text) {
    QByteArray out;
    out.reserve(qsizetype(text.size()));
    for (const char16_t u : text) {
        int b = byteOf(u);
        if (b < 0) {
            const auto it =
                std::lower_bound(std::begin(kBestFit), std::end(kBestFit), u,
                                 [](const BestFit& e, char16_t v) { return e.unit < v; });
            b = (it != std::end(kBestFit) && it->unit == u) ? it->byte : '?';
        }
        out.append(char(b));
    }
    return out;
}
} // namespace cp1252
