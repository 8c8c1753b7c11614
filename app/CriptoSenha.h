#pragma once
#include <QByteArray>

// The stored database password's scrambler. Mode "E" scrambles, "D" unscrambles
// (exact, case included); any other mode gives the empty text. A password of n
// bytes scrambles to 2 + 2n upper-case hex digits: a random starting offset, then
// one pair per byte, each mixed with the running offset and the next key letter
// in turn. Bytes 1..254 round-trip; 0 and 255 scramble alike.
// Mode "D" throws ConvertError when a pair it reads is not hexadecimal; an input
// shorter than three characters always fails that way.
// An empty key leaves the XOR step out (the key letter counts as 0).
QByteArray CriptoSenha(const QByteArray& mode, const QByteArray& input, const QByteArray& key);

// Mode "E" with the starting offset given rather than drawn; for tests.
QByteArray scrambleWithOffset(quint8 offset, const QByteArray& input, const QByteArray& key);
