// Any bytes as the server name: the check never lets through what the client
// library could read as options, and it agrees with the system's own parser
// of IPv4 and IPv6 addresses.
#include "data/HostName.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>

namespace {
void require(bool ok) {
    if (!ok)
        std::abort();
}

bool plainBytesOnly(const QByteArray& s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || c == ';' || c == '=' || c == '/' || c == '\\' || c == '"' ||
            c == '\'' || c == '[' || c == ']' || c == ',')
            return false;
    }
    return true;
}

bool parses(int family, const QByteArray& s) {
    unsigned char out[16];
    return !s.contains('\0') && inet_pton(family, s.constData(), out) == 1;
}

bool onlyDigitsAndDots(const QByteArray& s) {
    for (char c : s)
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool valid = isValidHost(input);
    if (valid) {
        require(!input.isEmpty() && input.size() <= 254);
        require(plainBytesOnly(input));
        require(!input.contains("://"));
    }
    // Addresses: exactly what the system's parser takes (which has no zones).
    if (input.contains(':') && !input.contains('%'))
        require(valid == parses(AF_INET6, input));
    if (!input.isEmpty() && onlyDigitsAndDots(input))
        require(valid == parses(AF_INET, input));
    else if (parses(AF_INET, input))
        require(valid);

    // Addresses and names built from the input are always taken.
    if (size >= 16) {
        char text[INET6_ADDRSTRLEN];
        require(inet_ntop(AF_INET6, data, text, sizeof text) != nullptr);
        require(isValidHost(QByteArray(text)));
        require(inet_ntop(AF_INET, data, text, sizeof text) != nullptr);
        require(isValidHost(QByteArray(text)));
    }
    static const char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
    QByteArray name;
    int label = 0;
    for (size_t i = 0; i < size && name.size() < 250; ++i) {
        const unsigned char b = data[i];
        if (b % 7 == 0 && label > 0 && name.back() != '-') {
            name += '.';
            label = 0;
        } else if (label < 63) {
            char c = alphabet[b % (sizeof alphabet - 1)];
            if (label == 0 && c == '-')
                c = 'x';
            name += c;
            ++label;
        }
    }
    while (name.endsWith('-') || name.endsWith('.'))
        name.chop(1);
    // A last label of digits only would be a number; one more label of a
    // letter keeps it a name.
    if (!name.isEmpty())
        require(isValidHost(name + ".x"));
    return 0;
}
