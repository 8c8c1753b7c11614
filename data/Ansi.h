#pragma once
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

// Texts cross the server connection and the settings file as single-byte
// Windows-1252; these convert at the edge to and from Qt's UTF-16. The five
// bytes that Windows-1252 leaves undefined stand for the C1 controls of the
// same code, both ways, as Windows converts them.
namespace ansi {
// Every byte is a character.
QString toQString(std::string_view bytes);
inline QString toQString(const QByteArray& bytes) {
    return toQString(std::string_view(bytes.constData(), size_t(bytes.size())));
}
// Appends to `out` without releasing its capacity (painting reuses one buffer).
void appendTo(QString& out, std::string_view bytes);
std::u16string toUtf16(std::string_view bytes);

// The byte of `unit`, or -1 when Windows-1252 has none.
int byteOf(char16_t unit);
// The index of the first code unit of `text` without a byte, or -1 when there
// is none: then fromUtf16Exact loses nothing.
qsizetype firstUnfit(QStringView text);
inline bool fits(QStringView text) {
    return firstUnfit(text) < 0;
}

// A code unit without a byte becomes '?'.
QByteArray fromUtf16Exact(QStringView text);
// What Windows' ANSI functions give: a code unit without a byte takes its
// best-fit look-alike ("ā" as "a"), else '?'; each half of a surrogate pair
// is a '?'.
QByteArray fromUtf16BestFit(QStringView text);

// Leading and trailing characters of code 32 or below removed.
QByteArray trimmed(const QByteArray& text);
} // namespace ansi
