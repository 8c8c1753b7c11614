// The quantity conversion on any bytes: no crash, agreement with the standard
// decimal reader, and every written form of a 32-bit value reads back to it.
#include "data/QuantityRules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Aborting turns a broken rule into a crash the fuzzer records with its input; unlike assert, it
// still works when NDEBUG is defined.
void require(bool ok) {
    if (!ok)
        std::abort();
}

std::optional<qint32> convert(const std::string& text) {
    return StrToInt32(text);
}

// For texts of the form " *[+-]?[0-9]+", the answer std::from_chars gives.
void checkDecimal(std::string_view text, std::optional<qint32> got) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos)
        return;
    std::string digits(text.substr(i));
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-'))
        digits.erase(0, 1);
    // Other forms, such as "12a" or "$1F", leave here unjudged, since std::from_chars gives no
    // comparable answer for them.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return;
    // Drops leading zeros but keeps the last digit: "007" becomes "7", while "000" finds no other
    // digit, so the minimum picks 2 and "0" remains.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // std::from_chars takes a minus but no plus, so only the minus goes back: "-007" is read as
    // "-7".
    if (negative)
        digits.insert(0, 1, '-');
    qint32 expected = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), expected);
    // Both must agree on range too: "2147483648" makes std::from_chars report an error, so the
    // conversion must give no value.
    require((ec == std::errc() && end == digits.data() + digits.size()) == got.has_value());
    require(!got || *got == expected);
}

std::string hex(uint32_t value, bool upper) {
    char buf[16];
    const auto end = std::to_chars(buf, buf + sizeof buf, value, 16).ptr;
    std::string s(buf, end);
    if (upper)
        for (char& c : s)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<qint32> got = StrToInt32(text);
    checkDecimal(text, got);
    const QByteArray digits = ApenasDigitos(QByteArray(text.data(), qsizetype(text.size())));
    require(digits.size() <= qsizetype(size));
    // A number accepted without any digit from ApenasDigitos must consist of hex letters, as in
    // "$F", so a prefix has to be present.
    if (got && digits.isEmpty())
        require(text.find_first_of("$xX") != std::string_view::npos);

    // Starting from zero gives inputs shorter than four bytes a defined value.
    uint32_t bits = 0;
    std::memcpy(&bits, data, std::min(size, sizeof bits));
    const qint32 value = qint32(bits);
    const std::string zeros(size > 4 ? data[4] % 12 : 0, '0');

    const std::string dec = std::to_string(value);
    require(convert(dec) == value);
    require(convert(" " + dec) == value);
    if (value >= 0) {
        require(convert("+" + zeros + dec) == value);
    } else {
        // Cutting off the minus lets the zeros go between sign and digits: -5 with two zeros
        // becomes "-005".
        require(convert("-" + zeros + dec.substr(1)) == value);
    }

    for (const char* prefix : {"$", "x", "X", "0x", "0X"}) {
        for (bool upper : {false, true}) {
            const std::string h = hex(bits, upper);
            require(convert(prefix + h) == value);
            require(convert(prefix + zeros + h) == value);
            require(convert("  " + std::string(prefix) + h) == value);
            require(convert("+" + std::string(prefix) + zeros + h) == value);
            // Unsigned negation wraps, so the minus undoes it: for -1 the bits are FFFFFFFF, their
            // negation is 1, and "-$1" must read as -1. 80000000 negates to itself and must still
            // give -2147483648.
            require(convert("-" + std::string(prefix) + hex(0u - bits, upper)) == value);
        }
    }
    return 0;
}
