// What the setup's Wine tests need Windows itself to do or say
// (tests/wine/installer.py):
//   file_probe hold FILE       holds FILE open as a program using it would
//                              (others may read it, never write, rename or
//                              remove it) until standard input ends
//   file_probe acl FOLDER      prints FOLDER's access list (SDDL)
//   file_probe attributes PATH prints PATH's attributes in hex
//   file_probe symlink LINK TARGET / junction LINK TARGET
//                              makes a symbolic link or a junction to the
//                              folder TARGET
// Exit code 0 when done, else 1 with the Windows error on standard error.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

namespace {
int failed(const char* what) {
    std::fprintf(stderr, "%s: error %lu\n", what, GetLastError());
    return 1;
}

int hold(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return failed("CreateFileW");
    std::puts("held");
    std::fflush(stdout);
    char buffer[64];
    DWORD n = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0)
        ;
    CloseHandle(file);
    return 0;
}

int acl(const wchar_t* path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return failed("GetNamedSecurityInfoW");
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return failed("ConvertSecurityDescriptorToStringSecurityDescriptorW");
    std::printf("%ls\n", text);
    LocalFree(text);
    LocalFree(descriptor);
    return 0;
}

// A mount point's reparse data: the target as an NT path, then as printed.
int junction(const wchar_t* link, const wchar_t* target) {
    if (!CreateDirectoryW(link, nullptr))
        return failed("CreateDirectoryW");
    HANDLE dir = CreateFileW(link, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (dir == INVALID_HANDLE_VALUE)
        return failed("CreateFileW");
    const std::wstring nt = std::wstring(L"\\??\\") + target;
    const std::wstring shown = target;
    const USHORT ntBytes = USHORT(nt.size() * sizeof(wchar_t));
    const USHORT shownBytes = USHORT(shown.size() * sizeof(wchar_t));
    std::string buffer(8 + 8 + ntBytes + 2 + shownBytes + 2, '\0');
    auto put16 = [&](size_t at, USHORT v) { std::memcpy(&buffer[at], &v, 2); };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(&buffer[0], &tag, 4);
    put16(4, USHORT(buffer.size() - 8));
    put16(8, 0);                    // substitute name offset
    put16(10, ntBytes);             // substitute name length
    put16(12, USHORT(ntBytes + 2)); // print name offset
    put16(14, shownBytes);          // print name length
    std::memcpy(&buffer[16], nt.data(), ntBytes);
    std::memcpy(&buffer[16 + ntBytes + 2], shown.data(), shownBytes);
    DWORD n = 0;
    const BOOL done = DeviceIoControl(dir, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                      DWORD(buffer.size()), nullptr, 0, &n, nullptr);
    CloseHandle(dir);
    if (!done) {
        const int code = failed("FSCTL_SET_REPARSE_POINT");
        RemoveDirectoryW(link);
        return code;
    }
    return 0;
}
} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3)
        return 2;
    const std::wstring mode = argv[1];
    if (mode == L"hold")
        return hold(argv[2]);
    if (mode == L"acl")
        return acl(argv[2]);
    if (mode == L"attributes") {
        const DWORD a = GetFileAttributesW(argv[2]);
        if (a == INVALID_FILE_ATTRIBUTES)
            return failed("GetFileAttributesW");
        std::printf("%08lx\n", a);
        return 0;
    }
    if (mode == L"symlink" && argc == 4)
        return CreateSymbolicLinkW(argv[2], argv[3], SYMBOLIC_LINK_FLAG_DIRECTORY)
                   ? 0
                   : failed("CreateSymbolicLinkW");
    if (mode == L"junction" && argc == 4)
        return junction(argv[2], argv[3]);
    return 2;
}
