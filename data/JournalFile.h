#pragma once
#include <QByteArray>
#include <QString>
#include <filesystem>

// One journal file as the operating system holds it: opened for reading and
// appending and shared with other desks, with the system's lock taken around
// reading its last line and appending to it. Every call returns the system's
// error code, or 0.
class JournalFile {
  public:
    JournalFile() = default;
    ~JournalFile() { close(); }
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Opens `path`, making it when missing (`created` then true). `held`:
    // another program keeps it open in a way that bars writing (Windows'
    // share modes).
    int open(const std::filesystem::path& path, bool& created, bool& held);
    bool isOpen() const;
    // Takes the lock, waiting at most `waitMs`; `held` when another program
    // kept it all that time.
    int lock(int waitMs, bool& held);
    void unlock();
    int size(qint64& out);
    // Reads up to `count` bytes at `offset` into `out`.
    int readAt(qint64 offset, qsizetype count, QByteArray& out);
    // Appends all of `data` at the end of the file.
    int append(QByteArrayView data);
    // Makes what was appended reach the disk.
    int flush();
    void close() noexcept;

    // Not the system's: the file is held by another program all the time
    // waited for.
    static constexpr int kHeldError = -1;
    // The error of "no room left on the disk".
    static int diskFullError();
    // The words for an error code, as the operator reads them.
    static QString reasonOf(int error);

  private:
#ifdef _WIN32
    void* m_file = nullptr;
#else
    int m_file = -1;
#endif
    bool m_locked = false;
};
