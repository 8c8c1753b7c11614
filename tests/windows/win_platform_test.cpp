// Windows' own readers, exercised where the program meets them: the settings
// file through the private-profile reader, and the password typed on a console.
#include "app/CriptoSenha.h"
#include "app/IniFile.h"
#include "app/NativePath.h"
#include "app/SenhaInput.h"
#include "app/SenhaTool.h"
#include "app/Startup.h"
#include "app/WinProfile.h"
#include "data/Errors.h"

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>
#include <windows.h>

namespace {
// A folder whose name the ANSI code page cannot spell.
std::filesystem::path oddFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path dir =
        std::filesystem::path(temp) / L"acerto \u0141\u03A9\u2713 a\u00E7\u00E3o";
    std::filesystem::create_directories(dir);
    return dir;
}

void write(const std::filesystem::path& path, const QByteArray& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.constData(), content.size());
}
} // namespace

TEST(WinProfile, AgreesWithTheOwnReaderThroughAWidePath) {
    ASSERT_EQ(GetACP(), 1252u) << "run under a Windows-1252 system (LANG=pt_BR.UTF-8 for Wine)";
    const std::filesystem::path file = oddFolder() / L"sistema_kuv.ini";
    const std::u16string_view unicode = u"[ip]\r\nlocal=farm\u00E1cia \u0101\r\n";
    const QByteArray le =
        QByteArray("\xFF\xFE") +
        QByteArray(reinterpret_cast<const char*>(unicode.data()), qsizetype(unicode.size() * 2));
    const QByteArray files[] = {
        "[IP]\r\nLocal = \"servidor\" \r\ndatabase=farm\xE1"
        "cia\x1A",
        "[ip]\rlocal='h'\rsenha=1030D0779A\r",
        le,
        "\xEF\xBB\xBF[ip]\nlocal=\xC3\xA7\xE2\x82\xAC\xC4\x81\xF0\x9F\x98\x80\n",
        QByteArray("[ip]\nlocal=a\0b\n", 15),
        "[ip]\nlocal=\"" + QByteArray(2047, 'x') + "\"\n",
    };
    for (const QByteArray& content : files) {
        write(file, content);
        const WinProfile windows(file);
        const IniFile own = IniFile::fromBytes(content);
        for (const char* key : {"local", "database", "senha"})
            EXPECT_EQ(windows.readString("ip", key), own.readString("ip", key))
                << key << " " << content.left(60).toHex().constData();
    }
    std::filesystem::remove_all(file.parent_path());
}

TEST(WinProfile, RefusesAFileOver16MiB) {
    const std::filesystem::path file = oddFolder() / L"grande.ini";
    write(file, "[ip]\nlocal=h\n;" + QByteArray(IniFile::kMaxFileSize, 'x'));
    EXPECT_THROW(WinProfile{file}, AppError);
    std::filesystem::remove_all(file.parent_path());
}

TEST(WinProfile, SettingsLieBesideTheExecutable) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    EXPECT_EQ(settingsPath(), std::filesystem::path(exe).parent_path() / L"sistema_kuv.ini");
}

// A console under code page 850, as in Brazil: the typed "ç" reaches the
// program as the character, and leaves it as Windows-1252's 0xE7.
TEST(SenhaConsole, ReadsTheTypedTextWhateverTheCodePage) {
    if (!GetConsoleWindow() && !AllocConsole())
        GTEST_SKIP() << "no console";
    const HANDLE in =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    SetConsoleCP(850);
    const std::u16string typed = u"Ação€\r";
    std::vector<INPUT_RECORD> keys;
    for (char16_t c : typed) {
        INPUT_RECORD r{};
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.bKeyDown = TRUE;
        r.Event.KeyEvent.wRepeatCount = 1;
        r.Event.KeyEvent.uChar.UnicodeChar = wchar_t(c);
        r.Event.KeyEvent.wVirtualKeyCode = c == u'\r' ? VK_RETURN : 0;
        keys.push_back(r);
        r.Event.KeyEvent.bKeyDown = FALSE;
        keys.push_back(r);
    }
    DWORD written = 0;
    FlushConsoleInputBuffer(in);
    ASSERT_TRUE(WriteConsoleInputW(in, keys.data(), DWORD(keys.size()), &written));
    const PasswordLine line = readPasswordLine(in);
    EXPECT_TRUE(line.fromTerminal);
    EXPECT_TRUE(line.problem.isEmpty());
    EXPECT_EQ(line.text, u"Ação€");
    EXPECT_EQ(toWindows1252(line.text).bytes, "A\xE7\xE3o\x80");
    CloseHandle(in);
}

// The tool as an installer runs it: the password on a pipe in the ANSI code
// page, the scrambled text alone on standard output, unscrambled back.
TEST(SenhaPipe, ToolScramblesTheAnsiBytesOfAPipe) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::filesystem::path tool =
        std::filesystem::path(exe).parent_path().parent_path().parent_path() / L"acerto-senha.exe";
    if (!std::filesystem::exists(tool))
        GTEST_SKIP() << "no acerto-senha.exe beside the build";
    const struct {
        QByteArray input, password;
    } cases[] = {
        {"farm\xE1"
         "cia\r\n",
         "farm\xE1"
         "cia"},
        {"A\xE7\xE3o \x80\x8A\r\nsegunda", "A\xE7\xE3o \x80\x8A"},
        {"\r\n", ""},
    };
    for (const auto& c : cases) {
        QProcess process;
        process.start(QString::fromStdWString(tool.wstring()), {});
        ASSERT_TRUE(process.waitForStarted(20000));
        process.write(c.input);
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(20000));
        const QByteArray out = process.readAllStandardOutput();
        if (c.password.isEmpty()) {
            EXPECT_EQ(process.exitCode(), 1);
            EXPECT_TRUE(out.isEmpty());
            continue;
        }
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        EXPECT_EQ(CriptoSenha("D", out.trimmed(), installScrambleKey()), c.password);
    }
}
