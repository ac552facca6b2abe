#include "test_certificate.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace jdsim {
namespace {

// Builds one extension from OpenSSL's config text with this certificate as both issuer and
// subject, since it signs itself; X509_add_ext stores its own copy, so the one built here is freed
// afterwards.
void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("jdsim: certificate extension rejected");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

}  // namespace

void TestCertificate::make() {
    // P-256 keeps the handshake cheap; the benchmarks open many connections.
    key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key_) throw std::runtime_error("jdsim: key generation failed");

    cert_ = X509_new();
    // The version is zero-based: 2 means an X.509 v3 certificate, which the extensions below need.
    X509_set_version(cert_, 2);
    // Masking and then adding one keeps the serial number positive and nonzero.
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), static_cast<long>(std::rand() & 0x7fffffff) + 1);
    // Valid from one day back, so a client whose clock is a little behind still accepts it, and
    // for ten years ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert_), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3650L * 24 * 3600);
    // The public key must be set before the extensions, since the "hash" key identifier below is
    // computed from it.
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("jdsim 127.0.0.1"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("jdsim"), -1, -1, 0);
    X509_set_issuer_name(cert_, name);
    // CA:TRUE with keyCertSign lets clients load this certificate as a trust anchor, while the IP
    // and DNS names let the same certificate pass the host check.
    add_extension(cert_, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert_, NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(cert_, NID_ext_key_usage, "serverAuth");
    add_extension(cert_, NID_subject_key_identifier, "hash");
    add_extension(cert_, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // Signing comes last because the signature covers every field set above.
    if (X509_sign(cert_, key_, EVP_sha256()) == 0)
        throw std::runtime_error("jdsim: signing failed");
}

void TestCertificate::write(const std::string& ca_file, const std::string& key_file) const {
    FILE* file = std::fopen(ca_file.c_str(), "w");
    if (!file) throw std::runtime_error("jdsim: cannot write the CA file");
    const bool written = PEM_write_X509(file, cert_) == 1;
    std::fclose(file);
    if (!written) throw std::runtime_error("jdsim: cannot write the CA file");
    // An empty key file name writes only the certificate.
    if (key_file.empty()) return;
    // The key signs for 127.0.0.1 on this machine: readable by its owner only.
    const mode_t old_mask = ::umask(077);
    file = std::fopen(key_file.c_str(), "w");
    ::umask(old_mask);
    if (!file) throw std::runtime_error("jdsim: cannot write the key file");
    const bool key_written =
        PEM_write_PrivateKey(file, key_, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    if (!key_written) throw std::runtime_error("jdsim: cannot write the key file");
}

bool TestCertificate::read_kept(const std::string& folder) {
    FILE* file = std::fopen((folder + "/ca.pem").c_str(), "r");
    // Nothing is read when ca.pem is absent, so both fields stay null.
    if (!file) return false;
    cert_ = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    file = std::fopen((folder + "/key.pem").c_str(), "r");
    if (file) {
        key_ = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
        std::fclose(file);
    }
    // A pair that does not match (one file replaced) is made anew.
    if (cert_ && key_ && X509_check_private_key(cert_, key_) == 1) return true;
    // Both freeing calls accept null; resetting the pointers lets make() start clean and keeps the
    // destructor from freeing them twice.
    X509_free(cert_);
    EVP_PKEY_free(key_);
    cert_ = nullptr;
    key_ = nullptr;
    return false;
}

TestCertificate::TestCertificate() {
    make();
    std::string base = std::filesystem::temp_directory_path().string() + "/jdsim-XXXXXX";
    std::vector<char> buffer(base.begin(), base.end());
    buffer.push_back('\0');
    // mkdtemp replaces the trailing XXXXXX in place, so it needs this writable, null-terminated
    // copy.
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("jdsim: cannot make a temporary directory");
    dir_ = buffer.data();
    ca_file_ = dir_ + "/ca.pem";
    // Only the certificate is written; the key stays in memory, and the folder is removed together
    // with the object.
    write(ca_file_, "");
}

TestCertificate::TestCertificate(const std::string& folder) {
    std::filesystem::create_directories(folder);
    ca_file_ = std::filesystem::absolute(folder).string() + "/ca.pem";
    // dir_ stays empty on this path, so the destructor leaves the folder and its files in place.
    if (read_kept(folder)) return;
    make();
    write(ca_file_, folder + "/key.pem");
}

TestCertificate::~TestCertificate() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

}  // namespace jdsim
