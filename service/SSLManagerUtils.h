#pragma once
// The one TLS server context of the service, shared by its socket servers:
// certificate, key and certificate authority from the program folder, TLS 1.2
// or newer. One global instance, SSLManager, made by the service's start-up
// before the servers.
#include "core/GlobalDefines.h"

#include <QSslConfiguration>
#include <QString>

#include <optional>

class TSSLManager : private TAllocCounted
{
public:
    // The files in the program folder.
    static constexpr const char* CaFileName = "cacert.pem";
    static constexpr const char* CertFileName = "01cert.pem";
    static constexpr const char* KeyFileName = "01key.pem";
    // The private key may be protected with this pass phrase.
    static constexpr const char* KeyPassPhrase = "lentivor";

    // Reads the three files once. False, with a ptError entry naming the file,
    // when one is missing or cannot be read, holds no certificate or key, or
    // when the key does not belong to the certificate; a later call tries
    // again.
    bool Initialisize();
    bool HasContext() const { return FSslContext.has_value(); }
    // The context; only valid after a successful Initialisize.
    const QSslConfiguration& SslContext() const { return *FSslContext; }

private:
    std::optional<QSslConfiguration> FSslContext;
};

extern TSSLManager* SSLManager;
