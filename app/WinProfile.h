#pragma once
#ifdef _WIN32
#include <QByteArray>
#include <filesystem>

// The settings file read by Windows' own private-profile reader. The path is
// wide, so the program's folder may hold any character; the answers are in
// the ANSI code page, as GetPrivateProfileStringA gives them. A file over
// IniFile::kMaxFileSize is refused like IniFile refuses it.
class WinProfile {
  public:
    explicit WinProfile(const std::filesystem::path& path);
    QByteArray readString(const QByteArray& section, const QByteArray& key) const;

  private:
    std::filesystem::path m_path;
};
#endif
