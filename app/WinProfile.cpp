/*
 * Reads settings through Windows' private-profile call, converting names on the way in and values
 * on the way out through the ANSI code page. The constructor checks the file's size once. The
 * object keeps only the path, so each readString asks Windows again.
 */
#ifdef _WIN32
#include "app/WinProfile.h"

#include "app/IniFile.h"
#include "app/NativePath.h"
#include "data/Errors.h"

#include <string>
#include <windows.h>

namespace {
std::wstring fromAnsi(const QByteArray& text) {
    // The call without a buffer only measures; the second one fills. Empty text gives 0 and so an
    // empty name.
    const int n = MultiByteToWideChar(CP_ACP, 0, text.constData(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.constData(), int(text.size()), out.data(), n);
    return out;
}
} // namespace

WinProfile::WinProfile(const std::filesystem::path& path) : m_path(path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A missing file is no error here: readString then returns its empty default.
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const quint64 size = (quint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (size > quint64(IniFile::kMaxFileSize))
            throw AppError(IniFile::tooLargeMessage(displayName(path)));
    }
}

QByteArray WinProfile::readString(const QByteArray& section, const QByteArray& key) const {
    // One place is for the terminator, which n does not count.
    wchar_t value[IniFile::kMaxValue + 1];
    const DWORD n = GetPrivateProfileStringW(fromAnsi(section).c_str(), fromAnsi(key).c_str(), L"",
                                             value, DWORD(std::size(value)), m_path.c_str());
    const int size = WideCharToMultiByte(CP_ACP, 0, value, int(n), nullptr, 0, nullptr, nullptr);
    QByteArray out(size, '\0');
    WideCharToMultiByte(CP_ACP, 0, value, int(n), out.data(), size, nullptr, nullptr);
    return out;
}
#endif
