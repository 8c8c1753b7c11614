#pragma once
#include <QtGlobal>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

// An integer column's text as the server sends it: plain digits with an
// optional minus. Nothing for anything else, a value beyond 64 bits included.
inline std::optional<qint64> plainInteger(const char* text) {
    const char* end = text + std::strlen(text);
    qint64 v = 0;
    const auto [last, error] = std::from_chars(text, end, v);
    if (error != std::errc() || last != end)
        return std::nullopt;
    return v;
}

// The same text read the general way when it is not plain.
inline qint64 integerOf(const char* text) {
    if (const std::optional<qint64> v = plainInteger(text))
        return *v;
    return std::strtoll(text, nullptr, 10);
}
