#pragma once
// A TLS server on 127.0.0.1 with a certificate made up on the spot and signed by itself: every
// client that verifies certificates, as the app's do, must refuse the handshake. Runs on the
// test's Qt event loop.

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace murmurly::test {

class LocalTlsServer {
public:
    LocalTlsServer() {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        auto [cert, key] = selfSigned();
        config.setLocalCertificate(QSslCertificate(cert, QSsl::Pem));
        config.setPrivateKey(QSslKey(key, QSsl::Ec, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(config);
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QSslServer::startedEncryptionHandshake, [this](QSslSocket*) { ++handshakes; });
    }
    std::string base(const char* scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(server_.serverPort());
    }
    bool valid() const { return server_.isListening(); }
    int handshakes = 0;

private:
    static std::pair<QByteArray, QByteArray> selfSigned() {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
        X509_set_pubkey(cert.get(), key.get());
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert.get(), name);
        X509_sign(cert.get(), key.get(), EVP_sha256());
        auto pem = [](auto write) {
            std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
            write(bio.get());
            char* data = nullptr;
            const long size = BIO_get_mem_data(bio.get(), &data);
            return QByteArray(data, static_cast<qsizetype>(size));
        };
        return {pem([&](BIO* b) { PEM_write_bio_X509(b, cert.get()); }),
                pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); })};
    }

    QSslServer server_;
};

}  // namespace murmurly::test
