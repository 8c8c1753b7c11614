/*
 * Does the file work of the setup through Win32 handles: tells what a path is, hashes, removes,
 * renames, creates a protected folder and lists the programs running from one. Hashing and removal
 * both go through openRegular, whose handle opens a reparse point itself and keeps writers out
 * while the content is read. removeIfUnchanged holds that one handle from the hash to the
 * deletion. Handle closes what was opened on every return, so the functions can leave early.
 */
#ifdef _WIN32
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include "app/SetupFilesNative.h"

#include <QCryptographicHash>
#include <QDir>
#include <string>
#include <windows.h>

#include <sddl.h>
#include <tlhelp32.h>

namespace setupfiles::native {
namespace {
std::wstring wide(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// The errors that mean nothing is there, a malformed name or an unreachable network path included.
// The argument must be GetLastError() taken straight after the failed call, before another call
// can replace it.
bool missingError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

// A handle that is closed on every way out.
struct Handle {
    // INVALID_HANDLE_VALUE is the only empty state the destructor knows; a function that reports
    // failure with a null handle needs its result converted, as runningFrom does after
    // OpenProcess.
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

// The regular file `path` itself (a reparse point is opened, not followed),
// with `access`; others may read it meanwhile, never write, rename or
// remove it.
bool openRegular(const QString& path, DWORD access, Handle& file, bool& refused) {
    refused = false;
    // Sharing only for reading makes the open fail while another process has the file open for
    // writing, which removeIfUnchanged reports as InUse.
    file.h = CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file.h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        // Tells the caller that the file did open but is not acceptable; with refused still false,
        // the open itself failed and GetLastError() holds the reason.
        refused = true;
        return false;
    }
    return true;
}

std::optional<QByteArray> hashOf(HANDLE file) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr))
            return std::nullopt;
        // A successful read of zero bytes is the end of the file; failure is told by ReadFile's
        // result alone.
        if (n == 0)
            return hash.result().toHex();
        hash.addData(QByteArrayView(buffer, n));
    }
}
} // namespace

Kind kindOf(const QString& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return missingError(GetLastError()) ? Kind::Missing : Kind::Other;
    // Tested before the folder bit because a junction or a folder symbolic link carries both
    // attributes and would otherwise pass as a plain folder.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Kind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Kind::Folder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? Kind::Other : Kind::File;
}

std::optional<QByteArray> sha256NoFollow(const QString& path) {
    Handle file;
    bool refused = false;
    if (!openRegular(path, GENERIC_READ, file, refused))
        return std::nullopt;
    return hashOf(file.h);
}

Outcome removeIfUnchanged(const QString& path, const QByteArray& sha256) {
    switch (kindOf(path)) {
    case Kind::Missing:
        return Outcome::Missing;
    case Kind::File:
        break;
    default:
        return Outcome::Refused;
    }
    Handle file;
    bool refused = false;
    // DELETE access is asked for at the open because the disposition set below needs it on this
    // same handle.
    if (!openRegular(path, GENERIC_READ | DELETE, file, refused)) {
        if (refused)
            return Outcome::Refused;
        // The file may have gone between kindOf and the open, so a missing-file error here is
        // still Missing and not InUse.
        return missingError(GetLastError()) ? Outcome::Missing : Outcome::InUse;
    }
    const auto hash = hashOf(file.h);
    if (!hash)
        return Outcome::InUse;
    if (*hash != sha256)
        return Outcome::Changed;
    // Removed through the handle that was checked: nothing can be swapped in.
    FILE_DISPOSITION_INFO disposition{};
    // This only marks the file; it disappears when its last handle closes, which for `file`
    // happens on return.
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(file.h, FileDispositionInfo, &disposition, sizeof disposition))
        return Outcome::InUse;
    return Outcome::Removed;
}

bool renameEntry(const QString& from, const QString& to) {
    // With no flags the move fails when `to` exists, and a file is not copied to another volume.
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0) != 0;
}

bool makeProgramFolder(const QString& path) {
    // As %ProgramFiles%: the system and the administrators in full, the
    // users read and run; nothing inherited from the parent, whose access
    // (C:\ lets every user add and change) would let anyone plant a file.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // P in the descriptor shuts out the parent's entries, and OICI hands these three on to the
    // files and subfolders made inside later. The access is given at creation, so the folder never
    // exists with the parent's.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1,
            &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    const bool made = CreateDirectoryW(wide(path).c_str(), &attributes) != 0;
    LocalFree(descriptor);
    return made;
}

QStringList runningFrom(const QString& folder) {
    // Windows names ignore case, so prefix and image path are both compared in lower case; the
    // list keeps the path as the system spells it.
    QString prefix = QDir::toNativeSeparators(QDir::cleanPath(folder)).toLower();
    if (!prefix.endsWith('\\'))
        prefix += '\\';
    QStringList found;
    Handle snapshot;
    snapshot.h = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot.h == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.h, &entry); more;
         more = Process32NextW(snapshot.h, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId())
            continue;
        Handle process;
        process.h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process.h) {
            // OpenProcess fails with null, which the destructor would try to close. A process that
            // cannot be opened is left out of the list.
            process.h = INVALID_HANDLE_VALUE;
            continue;
        }
        wchar_t image[32768];
        // Counted in characters, not bytes: the buffer's capacity going in, the path's length
        // without the terminator coming out.
        DWORD size = sizeof image / sizeof image[0];
        if (!QueryFullProcessImageNameW(process.h, 0, image, &size))
            continue;
        const QString path = QString::fromWCharArray(image, int(size));
        if (path.toLower().startsWith(prefix))
            found.append(path);
    }
    found.removeDuplicates();
    found.sort();
    return found;
}

} // namespace setupfiles::native
#endif
