/*
 * Decodes the bytes of a settings file to UTF-16 and, separately, spots files whose encoding makes
 * that decoding lose something. Both start from the mark in the first bytes. iniMisread only
 * inspects the bytes, and iniMisreadMessage turns its verdict into the operator's text.
 */
#include "app/IniText.h"

#include "data/Ansi.h"

#include <algorithm>

std::u16string decodeIniText(std::string_view bytes) {
    if (!bytes.starts_with("\xFF\xFE"))
        return ansi::toUtf16(bytes);
    bytes.remove_prefix(2);
    // An odd last byte is half a unit: dropped.
    std::u16string out(bytes.size() / 2, u'\0');
    // Low byte first: 41 00 becomes 0x0041, "A". The casts keep a byte from 0x80 up from being
    // sign-extended into the other half.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = char16_t(static_cast<unsigned char>(bytes[2 * i + 1]) << 8 |
                          static_cast<unsigned char>(bytes[2 * i]));
    return out;
}

IniMisread iniMisread(std::string_view bytes) {
    // A bare mark has no content to lose.
    if (bytes.starts_with("\xFE\xFF"))
        return bytes.size() > 2 ? IniMisread::Utf16BigEndian : IniMisread::None;
    if (!bytes.starts_with("\xEF\xBB\xBF"))
        return IniMisread::None;
    bytes.remove_prefix(3);
    if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; }))
        return IniMisread::Utf8Mark;
    // What remains is ASCII, so only a section opened on the first line counts as lost.
    const std::string_view first = bytes.substr(0, bytes.find_first_of("\r\n"));
    const size_t start = first.find_first_not_of("\t\n\v\f\r \x1A");
    return start != std::string_view::npos && first[start] == '[' ? IniMisread::Utf8Mark
                                                                  : IniMisread::None;
}

QString iniMisreadMessage(IniMisread misread, const QString& fileName) {
    const QString save = QStringLiteral("Abra o arquivo no Bloco de Notas e salve-o com a "
                                        "codificação ANSI ou Unicode (UTF-16 LE).");
    switch (misread) {
    case IniMisread::Utf8Mark:
        // Filling both places in one call keeps a "%2" inside a file name from being taken for a
        // place.
        return QStringLiteral("O arquivo %1 está gravado em UTF-8 com marca (BOM), que o Windows "
                              "não entende: ele lê o arquivo como ANSI, perde a seção que "
                              "estiver na primeira linha e troca as letras acentuadas. %2")
            .arg(fileName, save);
    case IniMisread::Utf16BigEndian:
        return QStringLiteral("O arquivo %1 está gravado em UTF-16 BE (Unicode big endian), que o "
                              "Windows não entende: nenhuma configuração dele é lida. %2")
            .arg(fileName, save);
    case IniMisread::None:
        break;
    }
    return {};
}
