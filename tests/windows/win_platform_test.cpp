// Windows' own readers, exercised where the program meets them: the settings
// file through the private-profile reader, the password typed on a console,
// the journal's files.
#include "app/CriptoSenha.h"
#include "app/IniFile.h"
#include "app/NativePath.h"
#include "app/SenhaInput.h"
#include "app/SenhaTool.h"
#include "app/Startup.h"
#include "app/WinProfile.h"
#include "data/CorrectionJournal.h"
#include "data/Errors.h"

#include <QDate>
#include <QFile>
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
        // Wine, unlike Windows, understands a UTF-8 mark: only a file read
        // alike both ways is asked.
        "\xEF\xBB\xBF\r\n[ip]\nlocal=servidor\n",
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

namespace {
std::filesystem::path senhaTool() {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return std::filesystem::path(exe).parent_path().parent_path().parent_path() /
           L"acerto-senha.exe";
}

// The console's input under code page 850, as in Brazil, or an invalid
// handle when the process has none (Wine gives one only on a terminal).
HANDLE console850() {
    if (!GetConsoleWindow() && !AllocConsole())
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE in =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    if (in != INVALID_HANDLE_VALUE) {
        SetConsoleCP(850);
        FlushConsoleInputBuffer(in);
    }
    return in;
}

bool type(HANDLE in, std::u16string_view typed) {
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
    return WriteConsoleInputW(in, keys.data(), DWORD(keys.size()), &written) &&
           written == keys.size();
}
} // namespace

// The typed "ç" reaches the program as the character, not as code page 850's
// 0x87, and leaves it as Windows-1252's 0xE7.
TEST(SenhaConsole, ReadsTheTypedTextWhateverTheCodePage) {
    const HANDLE in = console850();
    if (in == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "no console";
    ASSERT_TRUE(type(in, u"Ação€\r"));
    const PasswordLine line = readPasswordLine(in);
    EXPECT_TRUE(line.fromTerminal);
    EXPECT_TRUE(line.problem.isEmpty());
    EXPECT_EQ(line.text, u"Ação€");
    EXPECT_EQ(toWindows1252(line.text).bytes, "A\xE7\xE3o\x80");
    CloseHandle(in);
}

// The tool itself on that console: typed, scrambled, and unscrambled back to
// the Windows-1252 bytes.
TEST(SenhaConsole, ToolScramblesWhatIsTypedOnTheConsole) {
    const HANDLE in = console850();
    if (in == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "no console";
    ASSERT_TRUE(type(in, u"Ação€\r"));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readOut = nullptr, writeOut = nullptr;
    ASSERT_TRUE(CreatePipe(&readOut, &writeOut, &inherit, 0));
    SetHandleInformation(readOut, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = writeOut;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    std::wstring command = L"\"" + senhaTool().wstring() + L"\"";
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &start, &child));
    CloseHandle(writeOut);
    QByteArray out;
    char chunk[256];
    DWORD got = 0;
    while (ReadFile(readOut, chunk, sizeof chunk, &got, nullptr) && got > 0)
        out.append(chunk, qsizetype(got));
    WaitForSingleObject(child.hProcess, 20000);
    DWORD code = 99;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    CloseHandle(readOut);
    CloseHandle(in);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(CriptoSenha("D", out.trimmed(), installScrambleKey()), "A\xE7\xE3o\x80");
}

namespace {
struct ToolRun {
    DWORD code = 99;
    QByteArray out;
};

// acerto-senha with `input` on a pipe, on the console of this process when
// it has one.
ToolRun runToolOnPipe(const QByteArray& input) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readIn = nullptr, writeIn = nullptr, readOut = nullptr, writeOut = nullptr;
    ToolRun run;
    if (!CreatePipe(&readIn, &writeIn, &inherit, 0) ||
        !CreatePipe(&readOut, &writeOut, &inherit, 0))
        return run;
    SetHandleInformation(writeIn, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(readOut, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = readIn;
    start.hStdOutput = writeOut;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    std::wstring command = L"\"" + senhaTool().wstring() + L"\"";
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                       &child)) {
        CloseHandle(readIn);
        CloseHandle(writeOut);
        DWORD written = 0;
        WriteFile(writeIn, input.constData(), DWORD(input.size()), &written, nullptr);
        CloseHandle(writeIn);
        char chunk[256];
        DWORD got = 0;
        while (ReadFile(readOut, chunk, sizeof chunk, &got, nullptr) && got > 0)
            run.out.append(chunk, qsizetype(got));
        WaitForSingleObject(child.hProcess, 20000);
        GetExitCodeProcess(child.hProcess, &run.code);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    } else {
        CloseHandle(readIn);
        CloseHandle(writeIn);
        CloseHandle(writeOut);
    }
    CloseHandle(readOut);
    return run;
}
} // namespace

// cmd after "chcp 1252" pipes in the ANSI code page: with no other reading
// possible, the password is taken; under code page 850 the same bytes could
// be two passwords and are refused.
TEST(SenhaConsole, APipeFromCmdIsReadUnderCodePage1252Only) {
    const HANDLE in = console850();
    if (in == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "no console";
    CloseHandle(in);
    const ToolRun under850 = runToolOnPipe("A\xE7\xE3o\r\n");
    EXPECT_EQ(under850.code, 1u);
    EXPECT_TRUE(under850.out.isEmpty());
    SetConsoleCP(1252);
    SetConsoleOutputCP(1252);
    const ToolRun under1252 = runToolOnPipe("A\xE7\xE3o\r\n");
    SetConsoleCP(850);
    SetConsoleOutputCP(850);
    EXPECT_EQ(under1252.code, 0u);
    EXPECT_EQ(CriptoSenha("D", under1252.out.trimmed(), installScrambleKey()), "A\xE7\xE3o");
}

// The tool as a script runs it: ASCII on a pipe is scrambled; bytes beyond
// ASCII that code pages 850 and 1252 or UTF-8 read apart, and a '?' that
// Windows PowerShell may have put for a lost character, are refused with a
// message and nothing on standard output.
TEST(SenhaPipe, ToolTakesOnlyWhatThePipeSaysForCertain) {
    const std::filesystem::path tool = senhaTool();
    if (!std::filesystem::exists(tool))
        GTEST_SKIP() << "no acerto-senha.exe beside the build";
    const struct {
        QByteArray input, password;
    } cases[] = {
        {"senha-123\r\n", "senha-123"},
        {"Ed25519;farmacia=1\r\nsegunda", "Ed25519;farmacia=1"},
        {"farm\xE1"
         "cia\r\n",
         ""},                           // the ANSI code page's "á", 850's "ß"
        {"A\x87\xC6o\r\n", ""},         // "Ação" from cmd under code page 850
        {"A\xC3\xA7\xC3\xA3o\r\n", ""}, // in UTF-8
        {"A??o\r\n", ""},               // from Windows PowerShell 5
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
        const QByteArray err = process.readAllStandardError();
        if (c.password.isEmpty()) {
            EXPECT_EQ(process.exitCode(), 1) << c.input.toHex().constData();
            EXPECT_TRUE(out.isEmpty()) << c.input.toHex().constData();
            EXPECT_FALSE(err.isEmpty());
            continue;
        }
        EXPECT_EQ(process.exitCode(), 0) << err.constData();
        EXPECT_EQ(CriptoSenha("D", out.trimmed(), installScrambleKey()), c.password);
    }
}

// The journal through Windows' own files: a folder the ANSI code page cannot
// spell; a month's file a spreadsheet holds without sharing refuses the
// goes on in this desk's continuation file, with a notice, never waiting;
// two desks append to the same file, one header.
TEST(CorrectionJournal, WindowsFileSharing) {
    const std::filesystem::path dir = oddFolder() / L"di\u00E1rio";
    std::filesystem::remove_all(dir);
    const QDate today = QDate::currentDate();
    const std::filesystem::path file =
        dir / CorrectionJournal::fileName(today.year(), today.month()).toStdWString();
    CorrectionJournal::Entry e;
    e.movmentId = "123";
    e.dataVenda = "2024-03-10 12:00:00";
    e.before = 1;
    e.after = 3;

    CorrectionJournal one, two;
    one.setFolder(dir, true);
    two.setFolder(dir, true);
    one.open();
    two.open();
    one.append(e);
    two.append(e);
    one.finish();
    two.finish();
    QFile read(QString::fromStdWString(file.wstring()));
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QByteArray bytes = read.readAll();
    read.close();
    EXPECT_EQ(bytes.count(CorrectionJournal::kHeader), 1) << bytes.constData();
    EXPECT_EQ(bytes.count(";123;"), 2) << bytes.constData();

    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    one.open();
    one.append(e);
    one.finish();
    EXPECT_TRUE(one.takeNotice().contains(QStringLiteral("aberto em outro programa")));
    QFile continuation(QString::fromStdWString(
        (dir / CorrectionJournal::continuationName(today.year(), today.month(), one.estacao(), 2)
                   .toStdWString())
            .wstring()));
    ASSERT_TRUE(continuation.open(QIODevice::ReadOnly));
    EXPECT_EQ(continuation.readAll().count(";123;"), 1);
    CloseHandle(held);
    one.open();
    one.append(e);
    one.finish();
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll().count(";123;"), 3);
}
