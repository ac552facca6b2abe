// The process-wide transport settings and the trust store they lead to.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "web/extra_ca.h"
#include "web/web_request.h"

namespace beanpod::web {
namespace {

using Certs = std::vector<X509*>;

void free_certs(Certs* certs) {
    for (X509* cert : *certs) X509_free(cert);
    delete certs;
}

std::shared_ptr<Certs> read_certs(const char* path) {
    auto certs = std::shared_ptr<Certs>(new Certs, free_certs);
    if (!path || !*path) return certs;
    FILE* file = std::fopen(path, "r");
    if (!file) return certs;
    while (X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr)) certs->push_back(cert);
    std::fclose(file);
    ERR_clear_error();  // the end of the file reads as an error
    return certs;
}

struct State {
    std::mutex mutex;
    TransportConfig config;
    // Certificates of config.extra_ca_file, read once per setting when the
    // first connection (or has_extra_ca) needs them; null until then.
    std::shared_ptr<Certs> extra_certs;
    // The system's CA certificates and the extra ones; built on the first
    // TLS connection after each setting.
    X509_STORE* trust_store = nullptr;
};

State& state() {
    static State* s = new State;  // used by request threads until the very end
    return *s;
}

const Certs& extra_certs_locked(State& s) {
    if (!s.extra_certs) s.extra_certs = read_certs(s.config.extra_ca_file.c_str());
    return *s.extra_certs;
}

const char* system_ca_file() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->age >= CURLVERSION_SEVENTH ? info->cainfo : nullptr;
}

const char* system_ca_path() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->age >= CURLVERSION_SEVENTH ? info->capath : nullptr;
}

// The system's CA bundle (the file libcurl reads by default), parsed once per
// process, and only when an issuer was found neither among the extra
// certificates nor in the system's hashed CA directory. Parsing it costs tens
// of milliseconds and megabytes; where the directory holds the same
// certificates under hashed names (as update-ca-certificates keeps them),
// OpenSSL reads just the one file it needs and the bundle is never parsed.
const Certs& system_bundle() {
    static std::once_flag once;
    static Certs* certs = nullptr;  // kept until the very end, like State
    std::call_once(once, [] {
        auto read = read_certs(system_ca_file());
        certs = new Certs(std::move(*read));
    });
    return *certs;
}

// X509_LOOKUP on the bundle for a trust store. On its first miss in a store
// every certificate of the bundle goes into that store (OpenSSL looks for
// more than one issuer of a name in the store itself); the one asked for is
// handed back as OpenSSL's lookups do, with the extra reference that
// X509_STORE_CTX_get_by_subject takes given back.
int bundle_new_item(X509_LOOKUP* lookup) {
    return X509_LOOKUP_set_method_data(lookup, new std::atomic<bool>(false));
}

void bundle_free(X509_LOOKUP* lookup) {
    delete static_cast<std::atomic<bool>*>(X509_LOOKUP_get_method_data(lookup));
}

int bundle_by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                      X509_OBJECT* found) {
    if (type != X509_LU_X509 || !name) return 0;
    const Certs& bundle = system_bundle();
    auto* added = static_cast<std::atomic<bool>*>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    if (added && store && !added->exchange(true)) {
        for (X509* cert : bundle) X509_STORE_add_cert(store, cert);  // duplicates are no error
        ERR_clear_error();
    }
    for (X509* cert : bundle) {
        if (X509_NAME_cmp(X509_get_subject_name(cert), name) != 0) continue;
        if (!X509_OBJECT_set1_X509(found, cert)) return 0;
        X509_free(cert);  // the store and the bundle hold it
        return 1;
    }
    return 0;
}

X509_LOOKUP_METHOD* bundle_lookup_method() {
    static X509_LOOKUP_METHOD* method = [] {
        X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("beanpod system CA bundle");
        if (m && (!X509_LOOKUP_meth_set_new_item(m, bundle_new_item) ||
                  !X509_LOOKUP_meth_set_free(m, bundle_free) ||
                  !X509_LOOKUP_meth_set_get_by_subject(m, bundle_by_subject))) {
            X509_LOOKUP_meth_free(m);
            m = nullptr;
        }
        return m;
    }();
    return method;
}

// The extra certificates in memory, then the system's CA directory looked up
// by hashed name, then the system's bundle: the certificates libcurl would
// trust by default (its CA file and directory) and the extra ones, nothing
// more. The verification settings are those of `model` (the store libcurl
// made for the connection at hand; every connection is set up alike).
X509_STORE* build_trust_store(const Certs& extra, X509_STORE* model) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    for (X509* cert : extra) X509_STORE_add_cert(store, cert);
    if (const char* path = system_ca_path(); path && *path) X509_STORE_load_path(store, path);
    if (const char* file = system_ca_file(); file && *file) {
        X509_LOOKUP_METHOD* method = bundle_lookup_method();
        if (!method || !X509_STORE_add_lookup(store, method)) {
            // Without the lookup the bundle goes in whole, as libcurl would read it.
            for (X509* cert : system_bundle()) X509_STORE_add_cert(store, cert);
        }
    }
    if (model) X509_STORE_set1_param(store, X509_STORE_get0_param(model));
    ERR_clear_error();  // failed loads must not show up as the connection's errors
    return store;
}

int positive_or(int value, int fallback) { return value > 0 ? value : fallback; }

// Reply bodies of a few hundred kilobytes come and go with every request.
// glibc's own thresholds hand each of them fresh pages from the kernel
// (mmap, a page fault per 4 KB, munmap or a trim when it is freed): with the
// mmap threshold above such sizes and a trim threshold above that, a freed
// body's memory serves the next one. Bodies past 4 MB still come from and
// go back to the kernel, so at most 16 MB of free heap stays with the
// process.
void keep_reply_sized_memory() {
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
        mallopt(M_TRIM_THRESHOLD, 16 << 20);
        return true;
    }();
    (void)done;
}

}  // namespace

void set_transport_config(const TransportConfig& config) {
    keep_reply_sized_memory();
    const TransportConfig defaults;
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.config = config;
    s.config.connect_timeout_ms =
        positive_or(config.connect_timeout_ms, defaults.connect_timeout_ms);
    s.config.stall_timeout_ms = positive_or(config.stall_timeout_ms, defaults.stall_timeout_ms);
    s.config.overall_timeout_ms =
        positive_or(config.overall_timeout_ms, defaults.overall_timeout_ms);
    if (config.max_body_bytes == 0) s.config.max_body_bytes = defaults.max_body_bytes;
    // Read again when a connection first needs them.
    s.extra_certs.reset();
    // Connections made so far hold their own reference.
    if (s.trust_store) X509_STORE_free(s.trust_store);
    s.trust_store = nullptr;
}

TransportConfig transport_config() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.config;
}

TransportConfig transport_config_from(const std::function<Text(std::string_view key)>& read) {
    TransportConfig config;
    config.extra_ca_file = read("ca_file");
    const auto number = [&](std::string_view key, long long fallback, long long most) {
        const long long value = text::leading_integer(read(key));
        return value > 0 && value <= most ? value : fallback;
    };
    constexpr long long kMostMs = 24LL * 3600 * 1000;
    config.connect_timeout_ms =
        static_cast<int>(number("connect_timeout_ms", config.connect_timeout_ms, kMostMs));
    config.stall_timeout_ms =
        static_cast<int>(number("stall_timeout_ms", config.stall_timeout_ms, kMostMs));
    config.overall_timeout_ms =
        static_cast<int>(number("overall_timeout_ms", config.overall_timeout_ms, kMostMs));
    config.max_body_bytes = static_cast<std::size_t>(
        number("max_body_bytes", static_cast<long long>(config.max_body_bytes), 1LL << 40));
    return config;
}

bool has_extra_ca() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return !extra_certs_locked(s).empty();
}

CURLcode use_trust_store(CURL*, void* ssl_ctx, void*) {
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    X509_STORE* store = nullptr;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.trust_store)
            s.trust_store = build_trust_store(extra_certs_locked(s), SSL_CTX_get_cert_store(ctx));
        if (!s.trust_store || !X509_STORE_up_ref(s.trust_store)) return CURLE_OUT_OF_MEMORY;
        store = s.trust_store;
    }
    SSL_CTX_set_cert_store(ctx, store);  // takes our reference, frees libcurl's empty store
    return CURLE_OK;
}

}  // namespace beanpod::web
