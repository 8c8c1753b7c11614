#pragma once
#include <QByteArray>
#include <QString>
#include <filesystem>

// Paths as the system spells them: bytes on Linux (a folder copied from an
// old disk may hold Latin-1 names that no QString round-trips), UTF-16 on
// Windows.
std::filesystem::path nativePath(const QString& path);

// The running executable's folder, taken from the system, not from Qt.
std::filesystem::path executableDir();

// Up to `maxBytes` bytes of the file; false when it cannot be opened.
bool readFileBytes(const std::filesystem::path& path, qint64 maxBytes, QByteArray& content);

// The last component, for messages.
QString displayName(const std::filesystem::path& path);
