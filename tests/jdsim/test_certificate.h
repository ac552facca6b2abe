#pragma once
// A self-signed certificate for 127.0.0.1 (and "localhost"), made fresh with
// OpenSSL for each server and written to a PEM file that clients trust as
// their extra CA file. Given a folder, it is kept there instead (ca.pem and
// key.pem) and read back by the next server, so clients that trust it keep
// trusting a restarted server.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace jdsim {

class TestCertificate final {
public:
    TestCertificate();
    // Reads ca.pem and key.pem from `folder` when both are there and belong
    // together; otherwise makes new ones and writes them there. The files stay.
    explicit TestCertificate(const std::string& folder);
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    X509* certificate() const { return cert_; }
    EVP_PKEY* private_key() const { return key_; }
    // PEM file holding the certificate; removed with this object unless it
    // was kept in a folder.
    const std::string& ca_file() const { return ca_file_; }

private:
    void make();
    bool read_kept(const std::string& folder);
    void write(const std::string& ca_file, const std::string& key_file) const;

    X509* cert_ = nullptr;
    EVP_PKEY* key_ = nullptr;
    std::string dir_;  // removed with this object; empty when kept
    std::string ca_file_;
};

}  // namespace jdsim
