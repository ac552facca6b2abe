// The process-wide transport settings and the trust store they lead to.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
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
    // The certificates of the CA bundle libcurl would read by default, read
    // once per process on a background thread; null until then.
    std::shared_ptr<Certs> system_certs;
    bool system_loading = false;
    // Certificates of config.extra_ca_file, read once per setting.
    std::shared_ptr<Certs> extra_certs;
    // The system's CA certificates and the extra ones; built on the first
    // TLS connection after each setting.
    X509_STORE* trust_store = nullptr;
    // Whether trust_store holds the bundle's certificates yet (a store built
    // before they were read has the hashed directory to go on meanwhile).
    bool store_has_bundle = false;
};

State& state() {
    static State* s = new State;  // used by request threads until the very end
    return *s;
}

const char* system_ca_file() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->age >= CURLVERSION_SEVENTH ? info->cainfo : nullptr;
}

const char* system_ca_path() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->age >= CURLVERSION_SEVENTH ? info->capath : nullptr;
}

// Whether the system's CA directory holds hashed names ("5ad8a5d6.0"), by
// which OpenSSL finds an issuer's file when it needs it instead of reading
// every certificate up front.
bool has_hashed_names(const char* dir) {
    if (!dir || !*dir) return false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 10 && name.ends_with(".0") &&
            name.find_first_not_of("0123456789abcdef") == 8)
            return true;
    }
    return false;
}

bool lazy_system_directory() {
    static const bool lazy = has_hashed_names(system_ca_path());
    return lazy;
}

// The background reading, joined when the process exits. Made after
// libcurl and OpenSSL were set up (their exit handlers were registered
// first), so it is joined before they are torn down.
struct Loader {
    std::thread thread;
    ~Loader() {
        if (thread.joinable()) thread.join();
    }
};

// Parsing the system bundle takes tens of milliseconds: done once, off the
// thread of the first request. Called with the lock held.
void start_loading_system_certs(State& s) {
    if (s.system_certs || s.system_loading || !CurlShare::available()) return;
    s.system_loading = true;
    static Loader loader;
    loader.thread = std::thread([] {
        auto certs = read_certs(system_ca_file());
        State& st = state();
        std::lock_guard lock(st.mutex);
        if (!st.system_certs) st.system_certs = std::move(certs);
        st.system_loading = false;
        if (st.trust_store && !st.store_has_bundle) {
            // X509_STORE_add_cert locks the store: connections may use it meanwhile.
            for (X509* cert : *st.system_certs) X509_STORE_add_cert(st.trust_store, cert);
            ERR_clear_error();
            st.store_has_bundle = true;
        }
    });
}

// The system's certificates and directory (a missing bundle leaves the store
// with the extra CAs alone, where libcurl's own reading failed every
// connection), the extra certificates, and the verification settings of
// `model` (the store libcurl made for the connection at hand; every
// connection is set up alike).
X509_STORE* build_trust_store(const Certs& system, const Certs& extra, X509_STORE* model) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    for (X509* cert : system) X509_STORE_add_cert(store, cert);
    if (const char* path = system_ca_path()) X509_STORE_load_path(store, path);
    for (X509* cert : extra) X509_STORE_add_cert(store, cert);  // a duplicate is no error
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
    auto certs = read_certs(config.extra_ca_file.c_str());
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
    s.extra_certs = std::move(certs);
    // Connections made so far hold their own reference.
    if (s.trust_store) X509_STORE_free(s.trust_store);
    s.trust_store = nullptr;
    start_loading_system_certs(s);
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
    return s.extra_certs && !s.extra_certs->empty();
}

CURLcode use_trust_store(CURL*, void* ssl_ctx, void*) {
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    X509_STORE* store = nullptr;
    {
        State& s = state();
        std::unique_lock lock(s.mutex);
        if (!s.trust_store && !s.system_certs && !lazy_system_directory()) {
            // The background reading has not finished (or not even begun on
            // a busy machine) and there is no hashed directory to look
            // issuers up in meanwhile: this thread reads the bundle itself
            // rather than wait, so the first request takes no longer than one
            // that reads its CA file as libcurl does.
            lock.unlock();
            auto certs = read_certs(system_ca_file());
            lock.lock();
            if (!s.system_certs) s.system_certs = std::move(certs);
        }
        if (!s.trust_store) {
            static const Certs none;
            s.trust_store = build_trust_store(s.system_certs ? *s.system_certs : none,
                                              s.extra_certs ? *s.extra_certs : none,
                                              SSL_CTX_get_cert_store(ctx));
            s.store_has_bundle = s.system_certs != nullptr;
        }
        if (!s.trust_store || !X509_STORE_up_ref(s.trust_store)) return CURLE_OUT_OF_MEMORY;
        store = s.trust_store;
    }
    SSL_CTX_set_cert_store(ctx, store);  // takes our reference, frees libcurl's empty store
    return CURLE_OK;
}

}  // namespace beanpod::web
