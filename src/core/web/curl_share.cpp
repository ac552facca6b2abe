#include "web/curl_share.h"

#include <openssl/ssl.h>

#include <array>
#include <mutex>

#include "log/log.h"

namespace beanpod::web {
namespace {

// One mutex per kind of shared data, so a DNS look-up never waits on the
// connection cache. libcurl locks one kind at a time.
class LockedShare final {
public:
    explicit LockedShare(bool cookies) {
        share_ = curl_share_init();
        if (!share_) return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &LockedShare::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &LockedShare::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        if (cookies) curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    // Never cleaned up: easy handles on other threads may outlive any static
    // destructor order we could choose, and the process ends right after.
    LockedShare(const LockedShare&) = delete;
    LockedShare& operator=(const LockedShare&) = delete;

    CURLSH* get() const { return share_; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<LockedShare*>(self)->mutex_for(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<LockedShare*>(self)->mutex_for(data).unlock();
    }
    std::mutex& mutex_for(curl_lock_data data) {
        auto index = static_cast<std::size_t>(data);
        return mutexes_[index < mutexes_.size() ? index : 0];
    }

    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST + 1> mutexes_;
};

bool global_init() {
    static const bool ok = [] {
        init_openssl();
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (!info || !(info->features & CURL_VERSION_SSL) || !info->protocols) return false;
        bool http = false;
        bool https = false;
        for (const char* const* p = info->protocols; *p; ++p) {
            if (std::string_view(*p) == "http") http = true;
            if (std::string_view(*p) == "https") https = true;
        }
        return http && https;
    }();
    return ok;
}

}  // namespace

void init_openssl() {
    static const bool done = [] {
        // The texts are tables and an index of several hundred kilobytes;
        // they serve only libcurl's error buffer, which only the log reads.
        uint64_t options = OPENSSL_INIT_LOAD_CONFIG;
        if (!log::enabled(log::Level::warning))
            options |= OPENSSL_INIT_NO_LOAD_SSL_STRINGS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS;
        return OPENSSL_init_ssl(options, nullptr) == 1;
    }();
    (void)done;
}

bool CurlShare::available() { return global_init(); }

CURLSH* CurlShare::with_cookie_store() {
    if (!global_init()) return nullptr;
    static LockedShare* share = new LockedShare(true);
    return share->get();
}

CURLSH* CurlShare::without_cookie_store() {
    if (!global_init()) return nullptr;
    static LockedShare* share = new LockedShare(false);
    return share->get();
}

}  // namespace beanpod::web
