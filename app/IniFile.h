#pragma once
#include <QByteArray>
#include <QString>
#include <map>

// Read-only Windows-style INI file, taken as raw single-byte text (no encoding
// conversion), answering like the Windows private-profile reader:
//
// - The file is read once, when the object is made. A missing or unreadable
//   file reads as an empty one, without error; one larger than 16 MiB is
//   refused whole with AppError (tooLargeMessage).
// - Lines end at LF, so CR LF and LF both work. A UTF-8 byte-order mark at the
//   very start is skipped.
// - Blanks are space, tab, CR, VT and FF (C white space). Lines, section
//   names, keys and values are trimmed of them at both ends.
// - A line starting with ';' is a comment. '#' has no special meaning.
// - "[name]" starts a section: the name lies between the '[' and the last ']'
//   on the line, trimmed. A '[' line without ']' is an ordinary line.
// - "key=value" splits at the first '='. Lines with no '=', with an empty key,
//   or before the first section are ignored.
// - Section and key names match case-insensitively for ASCII letters only;
//   other bytes match exactly.
// - When a section name repeats, only its first occurrence is read; when a key
//   repeats within it, the first one wins.
// - A value of two or more characters enclosed in the same quote, '"' or '\'',
//   at both ends loses those two quotes.
// - A value is cut to its first 2047 bytes (after trimming and unquoting).
// - A missing section or key gives the default, with trailing spaces removed
//   and cut to 2047 bytes like a value.
// - Any other byte, NUL included, is ordinary text and comes back unchanged.
class IniFile {
  public:
    static constexpr qsizetype kMaxValue = 2047;
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

    explicit IniFile(const QString& path);
    static IniFile fromBytes(const QByteArray& content,
                             const QString& fileName = QStringLiteral("sistema_kuv.ini"));
    static QString tooLargeMessage(const QString& fileName);

    QByteArray readString(const QByteArray& section, const QByteArray& key,
                          const QByteArray& defaultValue = {}) const;

  private:
    IniFile() = default;
    void parse(const QByteArray& content, const QString& fileName);

    // Lower-cased section name -> lower-cased key -> value.
    std::map<QByteArray, std::map<QByteArray, QByteArray>> m_sections;
};
