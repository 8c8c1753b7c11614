#pragma once
#include <QByteArray>
#include <mysql.h>

// The certificate the server presented on a connection whose TLS handshake
// has completed, in DER; empty when the client library's TLS layer cannot
// tell (or the connection is in clear).
QByteArray peerCertificate(MYSQL* handle);

namespace fingerprint {
// SHA-256 of a DER certificate, as upper-case hexadecimal pairs joined by
// colons ("AB:CD:..."), the way openssl and certificate viewers show it.
QByteArray sha256Of(const QByteArray& der);
// A fingerprint as typed (any case, with or without colons or blanks) in the
// form above; empty when it is not 32 hexadecimal pairs.
QByteArray normalized(const QByteArray& typed);
} // namespace fingerprint
