/*
 * Bridges Qt's strings and the system's own path form, finds the running program's folder and
 * reads files through the C library. The _WIN32 branches work in wide characters, the others in
 * bytes, so readFileBytes opens a path without passing it through QString. Its caller sets the
 * limit on how much is read.
 */
#include "app/NativePath.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

std::filesystem::path nativePath(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

std::filesystem::path executableDir() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            break;
        // A full buffer means that the name was cut, so the loop doubles it and asks again.
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    std::string buffer(4096, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0)
            break;
        // readlink cuts without an error and adds no terminator; a result that fills the 4096
        // bytes may be incomplete, so it is read again with 8192.
        if (size_t(n) < buffer.size()) {
            buffer.resize(size_t(n));
            return std::filesystem::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
#endif
    // Reached only when the system call fails; Qt needs its application object for this.
    return nativePath(QCoreApplication::applicationDirPath());
}

bool readFileBytes(const std::filesystem::path& path, qint64 maxBytes, QByteArray& content) {
#ifdef _WIN32
    std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(path.c_str(), L"rb"), &std::fclose);
#else
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
#endif
    content.clear();
    if (!file)
        return false;
    char chunk[65536];
    while (content.size() < maxBytes) {
        // With maxBytes 100000 the reads ask for 65536 and then 34464.
        const size_t want = size_t(std::min<qint64>(sizeof chunk, maxBytes - content.size()));
        const size_t got = std::fread(chunk, 1, want, file.get());
        content.append(chunk, qsizetype(got));
        // A short read is the end of the file or a read error; both keep what came so far and
        // return true.
        if (got < want)
            break;
    }
    return true;
}

QString displayName(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.filename().wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.filename().string()));
#endif
}
