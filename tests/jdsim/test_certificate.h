#pragma once
// A self-signed certificate for 127.0.0.1 (and "localhost"), made fresh with
// OpenSSL for each server and written to a PEM file that clients trust as
// their extra CA file.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace jdsim {

class TestCertificate final {
public:
    TestCertificate();
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    X509* certificate() const { return cert_; }
    EVP_PKEY* private_key() const { return key_; }
    // PEM file holding the certificate; removed with this object.
    const std::string& ca_file() const { return ca_file_; }

private:
    X509* cert_ = nullptr;
    EVP_PKEY* key_ = nullptr;
    std::string dir_;
    std::string ca_file_;
};

}  // namespace jdsim
