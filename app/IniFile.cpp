/*
 * Parses a settings file once into a map of sections and answers lookups from that map. The
 * constructors and fromBytes go through parse, which decodes the bytes, cuts them into trimmed
 * lines and stores values with their quotes still on. A lookup lower-cases the requested names to
 * match the stored ones, then applies the quote and length rules and converts the answer to
 * Windows-1252. The first of repeated names wins because parse inserts only where the name is
 * still free.
 */
#include "app/IniFile.h"

#include "app/IniText.h"
#include "app/NativePath.h"
#include "data/Ansi.h"
#include "data/Errors.h"

#include <string_view>

namespace {
using Text = std::u16string_view;

bool isBlank(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == 0x20;
}

Text trim(Text s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The reader keeps C strings: a NUL ends them.
Text untilNul(Text s) {
    return s.substr(0, s.find(u'\0'));
}

std::u16string lowerName(Text s) {
    std::u16string out(untilNul(s));
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return out;
}

// Into a buffer of kMaxValue + 1 characters, terminator included.
std::u16string fitted(Text v) {
    constexpr size_t room = IniFile::kMaxValue + 1;
    bool quoted = false;
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) {
        v.remove_prefix(1);
        quoted = true;
    }
    std::u16string out(v.substr(0, room - 1));
    // The closing quote is still on the text here: "abc" has become abc" and loses its last
    // character. With 2049 characters, quotes included, the cut to 2047 has already taken the
    // closing quote and one more goes, leaving 2046.
    if (quoted && room >= v.size())
        out.pop_back();
    return out;
}

std::u16string nameOf(const QByteArray& bytes) {
    const std::u16string text = ansi::toUtf16({bytes.constData(), size_t(bytes.size())});
    return lowerName(trim(untilNul(text)));
}
} // namespace

IniFile::IniFile(const std::filesystem::path& path) {
    QByteArray content;
    // One byte over the cap tells a file that is too large, whatever size
    // the system reports for it.
    if (readFileBytes(path, kMaxFileSize + 1, content))
        parse(content, displayName(path));
}

IniFile::IniFile(const QString& path) : IniFile(nativePath(path)) {}

IniFile IniFile::fromBytes(const QByteArray& content, const QString& fileName) {
    IniFile ini;
    ini.parse(content, fileName);
    return ini;
}

QString IniFile::tooLargeMessage(const QString& fileName) {
    return QStringLiteral("O arquivo %1 tem mais de 16 MB e não foi lido. Corrija o arquivo %1.")
        .arg(fileName);
}

void IniFile::parse(const QByteArray& content, const QString& fileName) {
    // Cutting it would lose every key after the cut without a word.
    if (content.size() > kMaxFileSize)
        throw AppError(tooLargeMessage(fileName));
    // The lines below are views into this string, so it must outlive the loop; the map gets
    // copies.
    const std::u16string text = decodeIniText({content.constData(), size_t(content.size())});
    Text rest(text);
    // The nameless section exists from the start, so a later "[]" counts as a repeat and is
    // skipped. The pointer stays valid while other sections are added to the map.
    auto* current = &m_sections[std::u16string()];
    while (!rest.empty()) {
        const size_t eol = rest.find_first_of(u"\r\n");
        Text line = trim(rest.substr(0, eol));
        // Between CR and LF this leaves an empty line, skipped below.
        rest.remove_prefix(eol == Text::npos ? rest.size() : eol + 1);
        if (line.empty())
            continue;
        if (line.front() == u';')
            continue;
        if (line.front() == u'[') {
            // The name ends at the first ']', or with the line when it has none.
            const Text name = line.substr(1, line.find(u']', 1) - 1);
            const auto [it, fresh] = m_sections.try_emplace(lowerName(trim(name)));
            // A repeated section is skipped whole: its keys go nowhere.
            current = fresh ? &it->second : nullptr;
            continue;
        }
        if (!current)
            continue;
        const size_t eq = line.find(u'=');
        if (eq == Text::npos) {
            // The bare name takes the key's place: after "a", a later "a=1" is ignored and the key
            // reads as the default.
            current->try_emplace(lowerName(line), std::nullopt);
            continue;
        }
        current->try_emplace(lowerName(trim(line.substr(0, eq))),
                             std::u16string(untilNul(trim(line.substr(eq + 1)))));
    }
}

QByteArray IniFile::readString(const QByteArray& section, const QByteArray& key,
                               const QByteArray& defaultValue) const {
    const auto s = m_sections.find(nameOf(section));
    if (s != m_sections.end()) {
        const auto k = s->second.find(nameOf(key));
        // "key=" holds an empty value and answers with it; a key stored without a value falls
        // through to the default.
        if (k != s->second.end() && k->second)
            return ansi::fromUtf16BestFit(fitted(*k->second));
    }
    std::u16string d =
        ansi::toUtf16({defaultValue.constData(),
                       size_t(qstrnlen(defaultValue.constData(), size_t(defaultValue.size())))});
    // Only spaces go here, not the other blanks that trim removes.
    while (!d.empty() && d.back() == u' ')
        d.pop_back();
    return ansi::fromUtf16BestFit(fitted(d));
}
