// The process-wide transport settings and the extra CA file they name.
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "web/extra_ca.h"
#include "web/web_request.h"

namespace beanpod::web {
namespace {

struct State {
    std::mutex mutex;
    TransportConfig config;
    // Certificates of config.extra_ca_file, read once per setting.
    std::shared_ptr<std::vector<X509*>> extra_certs;
};

State& state() {
    static State* s = new State;  // used by request threads until the very end
    return *s;
}

void free_certs(std::vector<X509*>* certs) {
    for (X509* cert : *certs) X509_free(cert);
    delete certs;
}

std::shared_ptr<std::vector<X509*>> read_certs(const std::string& path) {
    auto certs = std::shared_ptr<std::vector<X509*>>(new std::vector<X509*>, free_certs);
    if (path.empty()) return certs;
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return certs;
    while (X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr)) certs->push_back(cert);
    std::fclose(file);
    return certs;
}

}  // namespace

void set_transport_config(const TransportConfig& config) {
    auto certs = read_certs(config.extra_ca_file);
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.config = config;
    s.extra_certs = std::move(certs);
}

TransportConfig transport_config() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.config;
}

bool has_extra_ca() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.extra_certs && !s.extra_certs->empty();
}

CURLcode add_extra_ca(CURL*, void* ssl_ctx, void*) {
    std::shared_ptr<std::vector<X509*>> certs;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        certs = s.extra_certs;
    }
    if (!certs) return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    for (X509* cert : *certs) X509_STORE_add_cert(store, cert);  // a duplicate is no error
    return CURLE_OK;
}

}  // namespace beanpod::web
