#pragma once
#include <QByteArray>
#include <string>
#include <string_view>

// Windows-1252 against UTF-16, as Windows converts it (the five undefined
// bytes stand for the C1 controls of the same code, both ways).
namespace cp1252 {
std::u16string toUtf16(std::string_view bytes);

// The byte of `unit`, or -1 when Windows-1252 has none.
int byteOf(char16_t unit);

// What Windows' ANSI functions give: a code unit without a byte takes its
// best-fit look-alike ("ā" as "a"), else "?"; each half of a surrogate pair
// is a "?".
QByteArray fromUtf16BestFit(std::u16string_view text);
} // namespace cp1252
