#pragma once
#include <QByteArray>
#include <QString>

// The servers met over TLS, remembered by the fingerprint of their
// certificate (trust on first use): a small text file in the user's own
// folder, one line per server, "host port fingerprint". Deleting a server's
// line accepts its next certificate as new.
class KnownServers {
  public:
    // An empty path remembers nothing.
    explicit KnownServers(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }
    // The fingerprint remembered for the server; empty when it was never met
    // over TLS.
    QByteArray fingerprintOf(const QByteArray& host, const QByteArray& port) const;
    // Remembers the server's fingerprint, keeping every other line. False
    // when the file cannot be written; nothing is lost then, the next
    // connection tries again.
    bool remember(const QByteArray& host, const QByteArray& port, const QByteArray& fingerprint);

  private:
    QString m_path;
};
