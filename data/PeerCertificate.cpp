#include "data/PeerCertificate.h"

#include <QCryptographicHash>
#include <cctype>
#include <ma_pvio.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {
// The client library's TLS layer, as it lays it out (its header is only
// usable inside the library).
struct TlsHead {
    void* data;
    void* pvio;
    void* ssl;
};

TlsHead* tlsOf(MYSQL* handle) {
    return handle && handle->net.pvio ? static_cast<TlsHead*>(handle->net.pvio->ctls) : nullptr;
}

#ifdef _WIN32
// The head of the Schannel layer's context, as Connector/C 3.3 lays it out
// (SSPI handles and sizes, spelled out here: only the security context
// handle is read).
struct SspiHandle {
    ULONG_PTR lower, upper;
};
struct SchannelHead {
    SspiHandle credentials;
    unsigned char* ioBuffer;
    DWORD ioBufferSize;
    unsigned long sizes[5]; // SecPkgContext_StreamSizes
    SspiHandle context;
};
// The head of CERT_CONTEXT.
struct CertHead {
    DWORD encodingType;
    const BYTE* encoded;
    DWORD encodedSize;
};
constexpr unsigned long kRemoteCertContext = 0x53; // SECPKG_ATTR_REMOTE_CERT_CONTEXT

QByteArray certificateOf(void* ssl) {
    // The client library has loaded both; nothing more is linked here.
    using Query = LONG(WINAPI*)(SspiHandle*, unsigned long, void*);
    using Free = BOOL(WINAPI*)(const CertHead*);
    const HMODULE secur32 = GetModuleHandleW(L"secur32.dll");
    const HMODULE crypt32 = GetModuleHandleW(L"crypt32.dll");
    if (!secur32 || !crypt32)
        return {};
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(secur32, "QueryContextAttributesW")));
    const auto release = reinterpret_cast<Free>(
        reinterpret_cast<void*>(GetProcAddress(crypt32, "CertFreeCertificateContext")));
    if (!query || !release)
        return {};
    auto* head = static_cast<SchannelHead*>(ssl);
    const CertHead* cert = nullptr;
    if (query(&head->context, kRemoteCertContext, &cert) != 0 || !cert)
        return {};
    QByteArray der(reinterpret_cast<const char*>(cert->encoded), qsizetype(cert->encodedSize));
    release(cert);
    return der;
}
#else
// OpenSSL, the library the client library itself loaded: looked up, never
// loaded anew.
QByteArray certificateOf(void* ssl) {
    void* lib = nullptr;
    for (const char* name : {"libssl.so.3", "libssl.so.1.1"})
        if ((lib = dlopen(name, RTLD_NOW | RTLD_NOLOAD)))
            break;
    if (!lib)
        return {};
    using Peer = void* (*)(const void*);
    using ToDer = int (*)(void*, unsigned char**);
    using Free = void (*)(void*);
    auto peer = reinterpret_cast<Peer>(dlsym(lib, "SSL_get1_peer_certificate"));
    if (!peer)
        peer = reinterpret_cast<Peer>(dlsym(lib, "SSL_get_peer_certificate"));
    const auto toDer = reinterpret_cast<ToDer>(dlsym(lib, "i2d_X509"));
    const auto release = reinterpret_cast<Free>(dlsym(lib, "X509_free"));
    QByteArray der;
    if (peer && toDer && release) {
        if (void* cert = peer(ssl)) {
            const int size = toDer(cert, nullptr);
            if (size > 0) {
                der.resize(size);
                auto* at = reinterpret_cast<unsigned char*>(der.data());
                if (toDer(cert, &at) != size)
                    der.clear();
            }
            release(cert);
        }
    }
    dlclose(lib);
    return der;
}
#endif
} // namespace

QByteArray peerCertificate(MYSQL* handle) {
    TlsHead* tls = tlsOf(handle);
    return tls && tls->ssl ? certificateOf(tls->ssl) : QByteArray();
}

namespace fingerprint {
QByteArray sha256Of(const QByteArray& der) {
    return QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':').toUpper();
}

QByteArray normalized(const QByteArray& typed) {
    QByteArray hex;
    for (const char c : typed) {
        if (c == ':' || c == ' ' || c == '\t' || c == '-')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        hex += char(std::toupper(static_cast<unsigned char>(c)));
    }
    if (hex.size() != 64)
        return {};
    return QByteArray::fromHex(hex).toHex(':').toUpper();
}
} // namespace fingerprint
