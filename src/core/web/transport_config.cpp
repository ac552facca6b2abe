// The process-wide transport settings and the trust store they lead to.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "web/curl_share.h"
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
    // Where the system's CA certificates are: libcurl's own bundle and
    // hashed directory unless set_system_trust named others.
    std::optional<SystemTrust> system_trust;
    // The certificates of the system bundle, read once per process when a
    // verification first finds no issuer elsewhere; null until then.
    std::shared_ptr<Certs> bundle_certs;
    // Certificates of config.extra_ca_file, read once per setting when the
    // first connection (or has_extra_ca) needs them; null until then, so a
    // process that makes no request sets up no TLS at all.
    std::shared_ptr<Certs> extra_certs;
    // The system's CA certificates and the extra ones; built on the first
    // TLS connection after each setting.
    X509_STORE* trust_store = nullptr;
};

State& state() {
    static State* s = new State;  // used by request threads until the very end
    return *s;
}

SystemTrust curl_system_trust() {
    SystemTrust trust;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info && info->age >= CURLVERSION_SEVENTH) {
        if (info->cainfo) trust.bundle_file = info->cainfo;
        if (info->capath) trust.directory = info->capath;
    }
    return trust;
}

// Called with the lock held.
const Certs& extra_certs(State& s) {
    if (!s.extra_certs) {
        init_openssl();
        s.extra_certs = read_certs(s.config.extra_ca_file.c_str());
    }
    return *s.extra_certs;
}

// Called with the lock held.
const SystemTrust& system_trust(State& s) {
    if (!s.system_trust) s.system_trust = curl_system_trust();
    return *s.system_trust;
}

// The bundle is searched last, after the store's own certificates and the
// hashed directory (where OpenSSL opens just the file named after the
// issuer it needs). Reading and keeping the whole bundle costs tens of
// milliseconds and over a megabyte, which a process that only ever talks
// to servers found before it never pays. The first search of a store puts
// every bundle certificate into it, as if it had been read up front.
int bundle_by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                      X509_OBJECT* ret) {
    if (type != X509_LU_X509) return 0;
    std::shared_ptr<Certs> certs;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.bundle_certs) s.bundle_certs = read_certs(system_trust(s).bundle_file.c_str());
        certs = s.bundle_certs;
        if (!X509_LOOKUP_get_method_data(lookup)) {
            X509_STORE* store = X509_LOOKUP_get_store(lookup);
            for (X509* cert : *certs) X509_STORE_add_cert(store, cert);
            ERR_clear_error();
            X509_LOOKUP_set_method_data(lookup, store);  // any non-null mark
        }
    }
    for (X509* cert : *certs) {
        if (X509_NAME_cmp(X509_get_subject_name(cert), name) != 0) continue;
        // The caller takes its own reference on what a lookup returns: the
        // store and the bundle keep theirs.
        if (!X509_OBJECT_set1_X509(ret, cert)) return 0;
        X509_free(cert);
        return 1;
    }
    return 0;
}

X509_LOOKUP_METHOD* bundle_lookup_method() {
    static X509_LOOKUP_METHOD* const method = [] {
        X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("system CA bundle, read when needed");
        if (m) X509_LOOKUP_meth_set_get_by_subject(m, &bundle_by_subject);
        return m;
    }();
    return method;
}

// The extra certificates, the system's directory and bundle (a missing
// bundle leaves the store with the rest, where libcurl's own reading failed
// every connection), and the verification settings of `model` (the store
// libcurl made for the connection at hand; every connection is set up
// alike). Called with the lock held.
X509_STORE* build_trust_store(const SystemTrust& system, const Certs& extra, X509_STORE* model) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    for (X509* cert : extra) X509_STORE_add_cert(store, cert);
    if (!system.directory.empty()) X509_STORE_load_path(store, system.directory.c_str());
    if (!system.bundle_file.empty()) {
        X509_LOOKUP_METHOD* method = bundle_lookup_method();
        if (!method || !X509_STORE_add_lookup(store, method)) {
            X509_STORE_free(store);
            return nullptr;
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

void set_system_trust(const std::optional<SystemTrust>& trust) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.system_trust = trust;
    s.bundle_certs = nullptr;
    if (s.trust_store) X509_STORE_free(s.trust_store);
    s.trust_store = nullptr;
}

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
    s.extra_certs = nullptr;  // read again when a connection needs them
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
    return !extra_certs(s).empty();
}

CURLcode use_trust_store(CURL*, void* ssl_ctx, void*) {
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    X509_STORE* store = nullptr;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.trust_store) {
            s.trust_store =
                build_trust_store(system_trust(s), extra_certs(s), SSL_CTX_get_cert_store(ctx));
        }
        if (!s.trust_store || !X509_STORE_up_ref(s.trust_store)) return CURLE_OUT_OF_MEMORY;
        store = s.trust_store;
    }
    SSL_CTX_set_cert_store(ctx, store);  // takes our reference, frees libcurl's empty store
    return CURLE_OK;
}

}  // namespace beanpod::web
