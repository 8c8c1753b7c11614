/*
 * Reads typed text as digits or as a 32-bit number. StrToInt32 skips leading spaces, takes one
 * sign, picks the base by the prefix and gives the rest to readHex or readDecimal, which both
 * refuse an empty rest and foreign characters.
 */
#include "data/QuantityRules.h"

#include <cstdint>

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<qint32> readHex(std::string_view digits, bool negative) {
    if (digits.empty())
        return std::nullopt;
    uint32_t acc = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        // Above 0x0FFFFFFF the top four bits are taken and the shift would lose them. So
        // "$0FFFFFFFF" is read, as -1, while "$100000000" fails at its ninth digit.
        if (d < 0 || acc > 0x0FFFFFFFu)
            return std::nullopt;
        acc = (acc << 4) | uint32_t(d);
    }
    // Unsigned arithmetic wraps by definition; the cast is two's complement in C++20.
    return qint32(negative ? 0u - acc : acc);
}

std::optional<qint32> readDecimal(std::string_view digits, bool negative) {
    if (digits.empty())
        return std::nullopt;
    // The negative side reaches one further: "-2147483648" is read, "2147483648" is not. Testing
    // after each digit also keeps acc far from 64-bit overflow.
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    uint64_t acc = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        acc = acc * 10 + uint64_t(c - '0');
        if (acc > limit)
            return std::nullopt;
    }
    return negative ? qint32(-int64_t(acc)) : qint32(acc);
}
} // namespace

QByteArray ApenasDigitos(const QByteArray& text) {
    QByteArray out;
    for (char c : text)
        if (c >= '0' && c <= '9')
            out.append(c);
    return out;
}

std::optional<qint32> StrToInt32(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::string_view rest = text.substr(i);
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X'))
        return readHex(rest.substr(1), negative);
    if (rest.starts_with("0x") || rest.starts_with("0X"))
        return readHex(rest.substr(2), negative);
    return readDecimal(rest, negative);
}
