/*
 * Converts between Windows-1252 bytes and UTF-16 by table. Decoding indexes a 256-entry table
 * built at compile time from the 32 codes that differ from Latin-1. Encoding goes through byteOf,
 * and the two encoders differ in what they write where it gives -1: '?', or a look-alike from a
 * sorted list. No function keeps state between calls.
 */
#include "data/Ansi.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {
// Windows-1252 0x80..0x9F; the five undefined bytes map to the C1 controls.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decoding is on the search's hot path: one look-up a byte, no branch.
constexpr std::array<char16_t, 256> kDecode = [] {
    std::array<char16_t, 256> t{};
    // For example 0x80 takes kHigh[0], the euro sign 0x20AC, while 0xE9 stays 0x00E9.
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = (c >= 0x80 && c < 0xA0) ? kHigh[c - 0x80] : char16_t(c);
    return t;
}();

struct BestFit {
    char16_t unit;
    unsigned char byte;
};
constexpr BestFit kBestFit[] = {
#include "data/AnsiBestFit.inc"
};
// bestFitByteOf searches by halves, so a row out of order would be missed; here it stops the build
// instead.
static_assert(std::is_sorted(std::begin(kBestFit), std::end(kBestFit),
                             [](const BestFit& a, const BestFit& b) { return a.unit < b.unit; }));

// The exact byte is tried first, so a look-alike never replaces a character that has its own byte.
int bestFitByteOf(char16_t unit) {
    const int b = ansi::byteOf(unit);
    if (b >= 0)
        return b;
    const auto it = std::lower_bound(std::begin(kBestFit), std::end(kBestFit), unit,
                                     [](const BestFit& e, char16_t v) { return e.unit < v; });
    return (it != std::end(kBestFit) && it->unit == unit) ? it->byte : '?';
}
} // namespace

namespace ansi {
QString toQString(std::string_view bytes) {
    QString out;
    appendTo(out, bytes);
    return out;
}

void appendTo(QString& out, std::string_view bytes) {
    const qsizetype base = out.size();
    out.resize(base + qsizetype(bytes.size()));
    // Taken after the resize, which may move the buffer.
    QChar* d = out.data() + base;
    for (unsigned char c : bytes)
        *d++ = QChar(kDecode[c]);
}

std::u16string toUtf16(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        out[i] = kDecode[static_cast<unsigned char>(bytes[i])];
    return out;
}

int byteOf(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    // 0x20AC is found at i = 0 and gives 0x80; 0x0081 is found at i = 1 and gives 0x81.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == unit)
            return 0x80 + i;
    return -1;
}

qsizetype firstUnfit(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i)
        if (byteOf(text[i].unicode()) < 0)
            return i;
    return -1;
}

QByteArray fromUtf16Exact(QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const int b = byteOf(ch.unicode());
        out.append(char(b < 0 ? '?' : b));
    }
    return out;
}

QByteArray fromUtf16BestFit(QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text)
        out.append(char(bestFitByteOf(ch.unicode())));
    return out;
}

QByteArray trimmed(const QByteArray& text) {
    qsizetype b = 0, e = text.size();
    // Without the cast a signed char would make 0xE9 negative, and accented letters would be
    // trimmed as blanks.
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    return text.mid(b, e - b);
}
} // namespace ansi
