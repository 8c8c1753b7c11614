#include "app/CriptoSenha.h"

#include "data/Ansi.h"
#include "data/Errors.h"
#include "data/QuantityRules.h"

#include <QRandomGenerator>

namespace {
// Walks the key's letters 1..k in a cycle; the position starts before the first.
class KeyCycle {
  public:
    explicit KeyCycle(const QByteArray& key) : m_key(key) {}
    unsigned next() {
        const qsizetype k = m_key.size();
        m_pos = m_pos < k ? m_pos + 1 : 1;
        return k == 0 ? 0u : static_cast<unsigned char>(m_key[m_pos - 1]);
    }

  private:
    const QByteArray& m_key;
    qsizetype m_pos = 0;
};

void appendHexPair(QByteArray& out, unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.append(kDigits[(value >> 4) & 0xF]);
    out.append(kDigits[value & 0xF]);
}

// Up to two characters from `pos` (0-based), read as "$" + those characters
// through the integer conversion; anything else, empty included, is an error.
unsigned readPair(const QByteArray& input, qsizetype pos) {
    const QByteArray chars = pos < input.size() ? input.mid(pos, 2) : QByteArray();
    const QByteArray text = '$' + chars;
    const auto value = StrToInt32(std::string_view(text.constData(), size_t(text.size())));
    if (!value)
        throw ConvertError(
            QStringLiteral("'%1' is not a valid integer value").arg(ansi::toQString(text)));
    return unsigned(*value);
}

QByteArray unscramble(const QByteArray& input, const QByteArray& key) {
    KeyCycle cycle(key);
    QByteArray out;
    unsigned o = readPair(input, 0);
    qsizetype i = 3; // 1-based position of the next pair, as the stored form counts
    do {
        const unsigned v = readPair(input, i - 1);
        const unsigned t = cycle.next() ^ v;
        out.append(char(o < t ? t - o : t + 255 - o));
        o = v;
        i += 2;
    } while (i < input.size());
    return out;
}
} // namespace

QByteArray scrambleWithOffset(quint8 offset, const QByteArray& input, const QByteArray& key) {
    KeyCycle cycle(key);
    QByteArray out;
    out.reserve(2 + 2 * input.size());
    appendHexPair(out, offset);
    unsigned o = offset;
    for (char c : input) {
        const unsigned s = ((static_cast<unsigned char>(c) + o) % 255) ^ cycle.next();
        appendHexPair(out, s);
        o = s;
    }
    return out;
}

QByteArray CriptoSenha(const QByteArray& mode, const QByteArray& input, const QByteArray& key) {
    if (mode == "E")
        return scrambleWithOffset(quint8(QRandomGenerator::global()->bounded(256)), input, key);
    if (mode == "D")
        return unscramble(input, key);
    return {};
}
