// The process-wide transport settings and the extra CA file they name.
#include <openssl/err.h>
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
    // The system's CA certificates and the extra ones; built on the first
    // TLS connection after each setting.
    X509_STORE* trust_store = nullptr;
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

// The CA file and directory libcurl would read by default, the extra
// certificates, and the verification settings of `model` (the store libcurl
// made for the connection at hand; every connection is set up alike).
X509_STORE* build_trust_store(const std::vector<X509*>& extra, X509_STORE* model) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info && info->age >= CURLVERSION_SEVENTH) {
        // A missing bundle leaves the store with the extra CAs alone (where
        // libcurl's own reading failed every connection).
        if (info->cainfo) X509_STORE_load_file(store, info->cainfo);
        if (info->capath) X509_STORE_load_path(store, info->capath);
    }
    for (X509* cert : extra) X509_STORE_add_cert(store, cert);  // a duplicate is no error
    if (model) X509_STORE_set1_param(store, X509_STORE_get0_param(model));
    ERR_clear_error();  // failed loads must not show up as the connection's errors
    return store;
}

}  // namespace

void set_transport_config(const TransportConfig& config) {
    auto certs = read_certs(config.extra_ca_file);
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.config = config;
    s.extra_certs = std::move(certs);
    // Connections made so far hold their own reference.
    if (s.trust_store) X509_STORE_free(s.trust_store);
    s.trust_store = nullptr;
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

CURLcode use_trust_store(CURL*, void* ssl_ctx, void*) {
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    X509_STORE* store = nullptr;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.trust_store) {
            static const std::vector<X509*> none;
            s.trust_store = build_trust_store(s.extra_certs ? *s.extra_certs : none,
                                              SSL_CTX_get_cert_store(ctx));
        }
        if (!s.trust_store || !X509_STORE_up_ref(s.trust_store)) return CURLE_OUT_OF_MEMORY;
        store = s.trust_store;
    }
    SSL_CTX_set_cert_store(ctx, store);  // takes our reference, frees libcurl's empty store
    return CURLE_OK;
}

}  // namespace beanpod::web
