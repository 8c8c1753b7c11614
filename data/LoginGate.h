#pragma once
#include "data/TlsPolicy.h"

#include <QByteArray>
#include <QString>
#include <mysql.h>

struct MysqlClient;

// The first step of every login: a client authentication plugin of acerto's
// own that runs after the server's greeting and before anything secret
// leaves. It refuses a server without TLS where the rules require TLS
// (before even the user name is sent), checks the certificate's fingerprint
// once TLS is up, and then lets the server pick the account's plugin only
// among those that never reveal the password: mysql_native_password,
// client_ed25519, and caching_sha2_password / sha256_password where their
// full authentication runs over the negotiated TLS or with the server's
// public key known. The server names that plugin in a switch request, which
// costs the login one round trip.
namespace login {

// What the gate saw and decided on one login.
struct Outcome {
    QString refusal;        // the gate's reason, in the operator's words
    QByteArray fingerprint; // of the certificate, when TLS was negotiated
};

// Refusals of a plugin the server asked for, and why; empty when allowed.
// `encrypted`: TLS was negotiated.
QString pluginRefusal(const QByteArray& plugin, bool encrypted, bool serverKeyKnown);

// Makes the gate the login's first plugin on a fresh handle. False when the
// client library cannot take it (the login must not go on then).
bool install(const MysqlClient& api, MYSQL* handle);

// Holds the rules for the logins run while it lives, on this thread.
class Scope {
  public:
    Scope(const MysqlClient& api, const tls::LoginRules& rules);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    const Outcome& outcome() const { return m_outcome; }

  private:
    friend struct Gate;
    const MysqlClient& m_api;
    const tls::LoginRules& m_rules;
    Outcome m_outcome;
    Scope* m_previous;
};

// The gate's plugin name, as the server sees it in the login packet.
inline constexpr char kGateName[] = "acerto_gate";

} // namespace login
