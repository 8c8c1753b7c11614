#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <string_view>

// The decimal digits "0".."9" of a single-byte text, in order; nothing else.
QByteArray ApenasDigitos(const QByteArray& text);

// Converts a whole text to a signed 32-bit integer, or nothing when it does not
// match. Accepted: leading spaces (code 32 only), at most one "+" or "-", then
// either decimal digits (value within -2147483648..2147483647, leading zeros
// allowed) or a hexadecimal prefix "$", "x", "X", "0x" or "0X" with at least one
// hex digit. Hex is gathered as an unsigned 32-bit number (failing when more
// than 32 bits are needed, leading zeros not counting) and read as two's
// complement; "-" then negates it with 32-bit wrap, so "-$80000000" stays
// -2147483648. Nothing may follow the last digit.
std::optional<qint32> StrToInt32(std::string_view text);
