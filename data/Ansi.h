#pragma once
#include <QByteArray>
#include <QString>
#include <string_view>

// Texts cross the server connection and the settings file as single-byte
// Windows-1252; these convert at the edge to and from Qt's UTF-16.
namespace ansi {
QString toQString(std::string_view bytes);
inline QString toQString(const QByteArray& bytes) {
    return toQString(std::string_view(bytes.constData(), size_t(bytes.size())));
}
// Appends to `out` without releasing its capacity (painting reuses one buffer).
void appendTo(QString& out, std::string_view bytes);
// Characters without a Windows-1252 byte become '?'.
QByteArray fromQString(const QString& text);
// Leading and trailing characters of code 32 or below removed.
QByteArray trimmed(const QByteArray& text);
} // namespace ansi
