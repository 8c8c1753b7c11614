/*
 * Makes and checks the links of a SHA-256 chain over lines of text. Linker::hash gives the hex
 * text to store, and Linker::links tests a stored text against the same digest. Both reset the
 * shared hash state first, so calls may come in any order on one Linker, but not at the same time.
 */
#include "data/JournalChain.h"

namespace journalchain {

QByteArray zeroHash() {
    return QByteArray(64, '0');
}

bool isHash(QByteArrayView text) {
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

QByteArray Linker::hash(QByteArrayView previous, QByteArrayView body) {
    m_sha.reset();
    m_sha.addData(previous);
    m_sha.addData(body);
    return m_sha.result().toHex();
}

bool Linker::links(QByteArrayView previous, QByteArrayView body, QByteArrayView hash) {
    if (hash.size() != 64)
        return false;
    m_sha.reset();
    m_sha.addData(previous);
    m_sha.addData(body);
    // Compared in binary: no hex text made for every line.
    const QByteArray digest = m_sha.result();
    // Each byte is two characters, high half first: 0xA7 must stand as 'a' then '7'. An uppercase
    // 'A' does not match.
    static constexpr char kHex[] = "0123456789abcdef";
    for (qsizetype i = 0; i < digest.size(); ++i) {
        const auto byte = static_cast<unsigned char>(digest[i]);
        if (hash[2 * i] != kHex[byte >> 4] || hash[2 * i + 1] != kHex[byte & 15])
            return false;
    }
    return true;
}

} // namespace journalchain
