#include "data/HostName.h"

#include <string_view>

namespace {
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Splits off the text before the first `sep`; `rest` keeps what follows it.
std::string_view nextPart(std::string_view& rest, char sep, bool& more) {
    const size_t at = rest.find(sep);
    const std::string_view part = rest.substr(0, at);
    more = at != std::string_view::npos;
    rest.remove_prefix(more ? at + 1 : rest.size());
    return part;
}

bool isDecimalOctet(std::string_view s) {
    if (s.empty() || s.size() > 3 || (s.size() > 1 && s.front() == '0'))
        return false;
    int value = 0;
    for (char c : s) {
        if (!isDigit(c))
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

bool isIPv4(std::string_view s) {
    bool more = true;
    for (int i = 0; i < 4; ++i) {
        if (!more || !isDecimalOctet(nextPart(s, '.', more)))
            return false;
    }
    return !more;
}

bool isHexGroup(std::string_view s) {
    if (s.empty() || s.size() > 4)
        return false;
    for (char c : s)
        if (!isHexDigit(c))
            return false;
    return true;
}

// Groups of one side of "::" (or of a whole address without it); an IPv4
// address may end the last side and counts as two groups. -1 when malformed.
int countGroups(std::string_view s, bool lastSide) {
    if (s.empty())
        return 0;
    int groups = 0;
    bool more = true;
    while (more) {
        const std::string_view group = nextPart(s, ':', more);
        if (isHexGroup(group))
            ++groups;
        else if (lastSide && !more && isIPv4(group))
            groups += 2;
        else
            return -1;
    }
    return groups;
}

bool isZone(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!isLetter(c) && !isDigit(c) && c != '_' && c != '.' && c != '-')
            return false;
    return true;
}

bool isIPv6(std::string_view s) {
    if (const size_t percent = s.find('%'); percent != std::string_view::npos) {
        if (!isZone(s.substr(percent + 1)))
            return false;
        s = s.substr(0, percent);
    }
    const size_t gap = s.find("::");
    if (gap == std::string_view::npos)
        return countGroups(s, true) == 8;
    const std::string_view head = s.substr(0, gap);
    const std::string_view tail = s.substr(gap + 2);
    if (tail.find("::") != std::string_view::npos)
        return false;
    const int before = countGroups(head, false);
    const int after = countGroups(tail, true);
    // "::" stands for at least one group of zeros.
    return before >= 0 && after >= 0 && before + after <= 7;
}

bool isLabel(std::string_view s) {
    if (s.empty() || s.size() > 63 || s.front() == '-' || s.back() == '-')
        return false;
    for (char c : s)
        if (!isLetter(c) && !isDigit(c) && c != '-' && c != '_')
            return false;
    return true;
}

bool isHostName(std::string_view s) {
    if (s.ends_with('.'))
        s.remove_suffix(1);
    if (s.empty() || s.size() > 253)
        return false;
    bool more = true;
    std::string_view label;
    while (more) {
        label = nextPart(s, '.', more);
        if (!isLabel(label))
            return false;
    }
    // All digits at the end reads as a number, not a name ("10.0.0.300", "127.1").
    for (char c : label)
        if (!isDigit(c))
            return true;
    return false;
}
} // namespace

bool isValidHost(const QByteArray& text) {
    // The longest name with its final '.'; addresses are shorter unless a zone
    // makes them long.
    if (text.size() > 254)
        return false;
    const std::string_view s(text.constData(), size_t(text.size()));
    return isIPv4(s) || isIPv6(s) || isHostName(s);
}

QString hostRefusalMessage() {
    return QStringLiteral("O servidor do banco de dados não é um nome de máquina nem um endereço "
                          "IP válido. Corrija a chave local da seção [ip] do arquivo "
                          "sistema_kuv.ini.");
}
