#pragma once
#include <QByteArray>
#include <QString>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

// Read-only Windows INI file, answering as the private-profile reader of
// Windows 10 and 11 (GetPrivateProfileStringA on a Windows-1252 system) does:
//
// - The file is read once, when the object is made. A missing or unreadable
//   file reads as an empty one, without error; one larger than 16 MiB is
//   refused whole with AppError (tooLargeMessage).
// - Encoding by the first bytes: FF FE is UTF-16 LE (the mark skipped, an
//   odd last byte dropped); anything else is Windows-1252, a UTF-8 or
//   UTF-16 BE mark included: the mark is then text of the first line, so a
//   section there is not found (iniMisread tells such files).
// - Lines end at CR or LF, any mix. Blanks are tab, LF, VT, FF, CR, space and
//   Ctrl-Z (the DOS end-of-file mark); lines, section names, keys and values
//   are trimmed of them at both ends.
// - A line beginning with '[' starts a section: the name runs to the first
//   ']', or to the end of the line when there is none, trimmed.
// - A line beginning with ';' is a comment.
// - Any other line is a key: "key=value" splits at the first '='; a line
//   without '=' is a key without a value. Lines before the first section
//   belong to the section with the empty name.
// - Section and key names match case-insensitively for ASCII letters only,
//   and end at a NUL character, as does a value.
// - When a section name repeats, only its first occurrence is read; when a key
//   repeats within it, the first one wins.
// - The answer is cut to fit a 2048-character buffer: at most 2047
//   characters. A value whose first and last characters are the same quote,
//   '"' or '\'', loses them; when it takes the whole buffer the cut goes first
//   and the last character goes instead of the closing quote.
// - A missing section or key, or a key without a value, gives the default
//   with its trailing spaces removed, read under the same rules.
// - The answer is Windows-1252: what the file's Unicode text holds outside it
//   takes Windows' best-fit look-alike or '?' (ansi::fromUtf16BestFit).
class IniFile {
  public:
    static constexpr qsizetype kMaxValue = 2047;
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

    explicit IniFile(const std::filesystem::path& path);
    explicit IniFile(const QString& path);
    static IniFile fromBytes(const QByteArray& content,
                             const QString& fileName = QStringLiteral("sistema_kuv.ini"));
    static QString tooLargeMessage(const QString& fileName);

    // `section`, `key` and `defaultValue` are Windows-1252 text.
    QByteArray readString(const QByteArray& section, const QByteArray& key,
                          const QByteArray& defaultValue = {}) const;

  private:
    IniFile() = default;
    void parse(const QByteArray& content, const QString& fileName);

    // Lower-cased section name -> lower-cased key -> value (none for a line
    // without '=').
    std::map<std::u16string, std::map<std::u16string, std::optional<std::u16string>>> m_sections;
};
