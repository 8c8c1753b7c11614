#pragma once
#include <QByteArray>
#include <QString>
#include <string>

// Overwrites a secret before its memory is released. A shared copy is
// detached first, so only this one's memory is cleared.
void wipe(QByteArray& bytes);
void wipe(QString& text);
void wipe(std::u16string& text);
