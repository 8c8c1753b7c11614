#include "app/IniText.h"

#include "app/Cp1252.h"

std::u16string decodeUtf8AsWindows(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    const size_t n = bytes.size();
    size_t i = 0;
    auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        const unsigned char lead = at(i++);
        if (lead < 0x80) {
            out.push_back(lead);
            continue;
        }
        int more;
        char32_t cp;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            cp = lead & 0x07;
        } else {
            out.push_back(0xFFFD);
            continue;
        }
        bool ok = true;
        for (int k = 0; k < more; ++k) {
            if (i >= n || (at(i) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (at(i++) & 0x3F);
            // After the second byte the range is known: overlong forms,
            // surrogates and values past U+10FFFF stop here.
            if (k == 0 && more == 2 && (cp < 0x20 || (cp >= 0x360 && cp < 0x380))) {
                ok = false;
                break;
            }
            if (k == 0 && more == 3 && (cp < 0x10 || cp >= 0x110)) {
                ok = false;
                break;
            }
        }
        if (!ok) {
            out.push_back(0xFFFD);
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

namespace {
std::u16string decodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        out[i] = bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
    }
    return out;
}
} // namespace

std::u16string decodeIniText(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return decodeUtf8AsWindows(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE"))
        return decodeUtf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF"))
        return decodeUtf16(bytes.substr(2), true);
    return cp1252::toUtf16(bytes);
}
