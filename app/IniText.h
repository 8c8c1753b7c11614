#pragma once
#include <QString>
#include <string>
#include <string_view>

// The text of a settings file as Windows' private-profile reader sees it:
// UTF-16 LE after its mark FF FE (skipped); anything else is ANSI
// (Windows-1252), a UTF-8 or UTF-16 BE mark included: the reader knows no
// other mark, so those bytes are text of the first line.
std::u16string decodeIniText(std::string_view bytes);

// A file saved in an encoding that the reader takes for ANSI, so that what
// the file plainly says is lost:
// - Utf8Mark: a UTF-8 mark glued to a section on the first line (that
//   section is not found), or text beyond ASCII read as ANSI ("ç" as "Ã§");
//   a mark before an ASCII file whose first line opens no section loses
//   nothing.
// - Utf16BigEndian: nothing of it is found.
enum class IniMisread { None, Utf8Mark, Utf16BigEndian };
IniMisread iniMisread(std::string_view bytes);

// What the operator is told of such a file, named `fileName`: its encoding
// and how to save it; empty for IniMisread::None.
QString iniMisreadMessage(IniMisread misread, const QString& fileName);
