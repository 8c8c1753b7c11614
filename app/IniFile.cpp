#include "app/IniFile.h"

#include "data/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <string_view>

namespace {
// C white space; LF never gets here, as it ends the line.
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

QByteArray lowerName(std::string_view s) {
    QByteArray out(s.data(), qsizetype(s.size()));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

QByteArray capped(std::string_view v) {
    return QByteArray(v.data(), qsizetype(std::min(v.size(), size_t(IniFile::kMaxValue))));
}
} // namespace

IniFile::IniFile(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        // One byte over the cap tells a file that is too large, whatever
        // size the system reports for it.
        parse(file.read(kMaxFileSize + 1), QFileInfo(path).fileName());
}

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
    std::string_view rest(content.constData(), size_t(content.size()));
    if (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);
    std::map<QByteArray, QByteArray>* current = nullptr;
    while (!rest.empty()) {
        const size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
        line = trim(line);
        if (line.empty() || line.front() == ';')
            continue;
        const size_t close = line.front() == '[' ? line.rfind(']') : std::string_view::npos;
        if (close != std::string_view::npos) {
            const auto [it, fresh] =
                m_sections.try_emplace(lowerName(trim(line.substr(1, close - 1))));
            // A repeated section is skipped whole: its keys go nowhere.
            current = fresh ? &it->second : nullptr;
            continue;
        }
        const size_t eq = line.find('=');
        if (!current || eq == std::string_view::npos)
            continue;
        const std::string_view key = trim(line.substr(0, eq));
        if (key.empty())
            continue;
        current->try_emplace(lowerName(key), capped(unquote(trim(line.substr(eq + 1)))));
    }
}

QByteArray IniFile::readString(const QByteArray& section, const QByteArray& key,
                               const QByteArray& defaultValue) const {
    const auto s = m_sections.find(lowerName({section.constData(), size_t(section.size())}));
    if (s != m_sections.end()) {
        const auto k = s->second.find(lowerName({key.constData(), size_t(key.size())}));
        if (k != s->second.end())
            return k->second;
    }
    std::string_view d(defaultValue.constData(), size_t(defaultValue.size()));
    while (d.ends_with(' '))
        d.remove_suffix(1);
    return capped(d);
}
