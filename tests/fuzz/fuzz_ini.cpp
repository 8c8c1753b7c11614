// Any bytes as a settings file: no crash, no hang, and the reader's promises hold.
#include "app/IniFile.h"

#include <cstdint>
#include <cstdlib>

namespace {
void require(bool ok) {
    if (!ok)
        std::abort();
}

QByteArray upper(QByteArray s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const IniFile ini = IniFile::fromBytes(content);

    // Names taken from the input itself, so the lookups hit now and then.
    const qsizetype cut = content.indexOf('=');
    const QByteArray key = cut < 0 ? content.left(8) : content.left(cut).trimmed();
    for (const QByteArray& section : {QByteArray("ip"), QByteArray("s"), content.left(4)}) {
        const QByteArray value = ini.readString(section, key);
        require(value.size() <= IniFile::kMaxValue);
        require(ini.readString(upper(section), upper(key)) == value);
    }

    // A well-formed section appended after the input is always found, unless the
    // input already holds a section of that name or is UTF-16 LE, where the
    // appended bytes are no longer ASCII (any other mark is ANSI text).
    if (!content.toLower().contains("fz") && !content.startsWith("\xFF\xFE")) {
        const IniFile more = IniFile::fromBytes(content + "\n[fz]\nk = \"v\"\n");
        require(more.readString("FZ", "K") == "v");
    }
    return 0;
}
