#include "data/LoginGate.h"

#include "data/MysqlClient.h"
#include "data/PeerCertificate.h"

#include <cstdarg>
#ifdef _WIN32
#include <windows.h> // the plugin header needs HANDLE
#endif
#include <mysql/plugin_auth.h>

namespace login {
namespace {
thread_local Scope* t_current = nullptr;

// A switch request: the server names the account's plugin.
constexpr unsigned char kSwitchRequest = 254;

bool is(const QByteArray& plugin, const char* name) {
    return plugin == name;
}
} // namespace

struct Gate {
    static int authenticate(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql);
};

QString pluginRefusal(const QByteArray& plugin, bool encrypted, bool serverKeyKnown) {
    if (is(plugin, "mysql_native_password") || is(plugin, "client_ed25519"))
        return {};
    if (is(plugin, "caching_sha2_password") || is(plugin, "sha256_password")) {
        if (encrypted || serverKeyKnown)
            return {};
        return QStringLiteral(
                   "Conexão recusada: o servidor pediu a senha inteira (%1) numa conexão sem TLS, "
                   "e a chave pública do servidor não é conhecida; enviada assim, a senha poderia "
                   "ser lida por quem se passasse pelo servidor. Ative o TLS no servidor, ou "
                   "informe a chave pública dele em [seguranca] chave_servidor= no "
                   "sistema_kuv.ini.")
            .arg(QString::fromLatin1(plugin));
    }
    if (is(plugin, "mysql_clear_password"))
        return QStringLiteral(
            "Conexão recusada: o servidor pediu a senha em texto claro (mysql_clear_password), "
            "e o acerto só envia a senha de um modo que não a revela. Contas PAM ou LDAP pedem "
            "isso; peça ao administrador do banco uma conta com mysql_native_password, ed25519 "
            "ou caching_sha2_password.");
    if (is(plugin, "dialog"))
        return QStringLiteral(
            "Conexão recusada: o servidor pediu a senha numa caixa de diálogo (dialog), que a "
            "envia em texto claro, e o acerto só envia a senha de um modo que não a revela. "
            "Contas PAM pedem isso; peça ao administrador do banco uma conta com "
            "mysql_native_password, ed25519 ou caching_sha2_password.");
    if (plugin.isEmpty() || is(plugin, "mysql_old_password"))
        return QStringLiteral(
            "Conexão recusada: o servidor pediu a senha pelo método antigo "
            "(mysql_old_password), que se quebra com facilidade. Peça ao administrador do banco "
            "uma conta com mysql_native_password, ed25519 ou caching_sha2_password.");
    return QStringLiteral("Conexão recusada: o servidor pediu um método de login que o acerto "
                          "não usa (%1). Peça ao administrador do banco uma conta com "
                          "mysql_native_password, ed25519 ou caching_sha2_password.")
        .arg(QString::fromLatin1(plugin.left(64)));
}

int Gate::authenticate(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
    Scope* scope = t_current;
    if (!scope)
        return CR_ERROR;
    const tls::LoginRules& rules = scope->m_rules;
    Outcome& out = scope->m_outcome;
    const MysqlClient& api = scope->m_api;

    // Nothing has left yet: a server without TLS learns not even the user
    // name when TLS is required.
    const bool offered = (mysql->server_capabilities & CLIENT_SSL) != 0;
    if (rules.mustEncrypt && (!offered || !rules.encrypt)) {
        out.refusal = !rules.fingerprint.isEmpty() && !rules.typedFingerprint
                          ? tls::noLongerTlsMessage(rules.host, rules.knownFile)
                          : tls::noTlsMessage();
        return CR_ERROR;
    }
    // The first read sends the login packet (the user name, no password;
    // inside TLS when it is negotiated there) and reads the server's answer,
    // which names the account's plugin.
    unsigned char* packet = nullptr;
    const int read = vio->read_packet(vio, &packet);
    // A failed handshake or a refusal: the client library's error stands.
    if (read < 0 && (!mysql->net.read_pos || mysql->net.read_pos[0] != kSwitchRequest))
        return CR_ERROR;
    const bool encrypted = api.get_ssl_cipher(mysql) != nullptr;
    if (encrypted) {
        const QByteArray der = peerCertificate(mysql);
        if (!der.isEmpty())
            out.fingerprint = fingerprint::sha256Of(der);
    }
    if (!rules.fingerprint.isEmpty() && (!encrypted || out.fingerprint != rules.fingerprint)) {
        out.refusal = encrypted ? tls::certificateChangedMessage(rules.host, rules.fingerprint,
                                                                 out.fingerprint, rules.knownFile,
                                                                 rules.typedFingerprint)
                                : tls::noLongerTlsMessage(rules.host, rules.knownFile);
        // Whatever the server asked, no plugin runs.
        api.options(mysql, MARIADB_OPT_RESTRICTED_AUTH, "");
        return CR_ERROR;
    }
    if (read >= 0)
        // An answer to the login without a password: taken as it is, the
        // client library reads an OK or reports the rest.
        return mysql->net.read_pos[0] == 0 ? CR_OK_HANDSHAKE_COMPLETE : CR_ERROR;
    // The library ends the packet with a zero byte.
    const QByteArray plugin(reinterpret_cast<const char*>(mysql->net.read_pos) + 1);
    out.refusal = pluginRefusal(plugin, encrypted, rules.serverKeyKnown);
    // The client library switches to the named plugin only if the list
    // holds it; an empty list refuses before the plugin runs. The list is
    // then the one plugin: a second switch is refused as well.
    api.options(mysql, MARIADB_OPT_RESTRICTED_AUTH,
                out.refusal.isEmpty() ? plugin.constData() : "");
    // caching_sha2_password takes "TLS asked for" as "TLS negotiated": in
    // clear it must encrypt with the server's known key instead.
    if (!encrypted)
        mysql->options.use_ssl = 0;
    return CR_ERROR;
}

namespace {
// An authentication plugin as the client library declares it (its header
// needs others that are not installed).
struct AuthPlugin {
    int type;
    unsigned int interfaceVersion;
    const char* name;
    const char* author;
    const char* desc;
    unsigned int version[3];
    const char* license;
    void* mysqlApi;
    int (*init)(char*, size_t, int, va_list);
    int (*deinit)();
    int (*options)(const char*, const void*);
    int (*authenticateUser)(MYSQL_PLUGIN_VIO*, MYSQL*);
};
constexpr int kAuthenticationPlugin = 2;
constexpr unsigned kAuthenticationInterface = 0x0100;

AuthPlugin g_gate = {
    kAuthenticationPlugin,
    kAuthenticationInterface,
    kGateName,
    "acerto",
    "Holds the server to acerto's login rules before the password",
    {1, 0, 0},
    "Proprietary",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    Gate::authenticate,
};
} // namespace

bool install(const MysqlClient& api, MYSQL* handle) {
    if (!api.client_register_plugin)
        return false;
    // Registered once per loaded library; later calls find it.
    auto* plugin = reinterpret_cast<st_mysql_client_plugin*>(&g_gate);
    if (api.client_register_plugin(handle, plugin) != plugin)
        return false;
    api.options(handle, MYSQL_DEFAULT_AUTH, kGateName);
    // Until the gate has seen the server, no other plugin may run: a server
    // that skips the gate (no plugin in its greeting) is refused.
    api.options(handle, MARIADB_OPT_RESTRICTED_AUTH, kGateName);
    return true;
}

Scope::Scope(const MysqlClient& api, const tls::LoginRules& rules)
    : m_api(api), m_rules(rules), m_previous(t_current) {
    t_current = this;
}

Scope::~Scope() {
    t_current = m_previous;
}

} // namespace login
