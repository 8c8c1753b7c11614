// Host side of the settings reader's difference test (tests/wine/ini_diff.py):
// the same questions as ini_probe.exe asks Windows' reader, put to IniFile.
//   ini_dump -          lines "FILE\tSECTION_HEX\tKEY_HEX" on stdin; prints the
//                       value hex-encoded, or "refused" when the file is
//                       turned down
//   ini_dump --settings the four settings from the file beside this executable
#include "app/IniFile.h"
#include "app/Startup.h"
#include "data/Errors.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {
void print(const QByteArray& value) {
    std::printf("%s\n", value.toHex().constData());
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--settings") == 0) {
        const IniFile ini(settingsPath());
        print(ini.readString("ip", "database"));
        print(ini.readString("ip", "local"));
        print(ini.readString("ip", "senha"));
        print(ini.readString("FilialMatriz", "CodLogica"));
        return 0;
    }
    if (argc != 2 || std::strcmp(argv[1], "-") != 0)
        return 2;
    std::string line, lastFile;
    std::unique_ptr<IniFile> ini;
    bool refused = false;
    while (std::getline(std::cin, line)) {
        const size_t t1 = line.find('\t');
        const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos)
            continue;
        const std::string file = line.substr(0, t1);
        if (file != lastFile || (!ini && !refused)) {
            lastFile = file;
            ini.reset();
            refused = false;
            try {
                ini = std::make_unique<IniFile>(std::filesystem::path(file));
            } catch (const AppError&) {
                refused = true;
            }
        }
        if (refused) {
            std::printf("refused\n");
            continue;
        }
        const QByteArray section = QByteArray::fromHex(line.substr(t1 + 1, t2 - t1 - 1).c_str());
        const QByteArray key = QByteArray::fromHex(line.substr(t2 + 1).c_str());
        print(ini->readString(section, key));
    }
    return 0;
}
