#pragma once
// The trust store of every TLS connection: the system's CA certificates and
// those of TransportConfig's extra CA file, handed to each new connection
// (libcurl's SSL_CTX callback, OpenSSL back end). The extra file is read
// once per setting; of the system's certificates only those a verification
// asks for are read (from the hashed directory), the whole bundle only when
// the directory lacks an issuer.

#include <curl/curl.h>

#include <optional>
#include <string>

namespace beanpod::web {

// Where the system keeps its CA certificates: a PEM bundle and a directory
// of files named by subject hash (either may be empty).
struct SystemTrust {
    std::string bundle_file;
    std::string directory;
};
// Replaces the system's CA locations (for tests, which cannot add to the
// real ones); nullopt goes back to libcurl's built-in ones, the default.
void set_system_trust(const std::optional<SystemTrust>& trust);

bool has_extra_ca();
// CURLOPT_SSL_CTX_FUNCTION callback; libcurl must be told to read no CA file
// of its own (CURLOPT_CAINFO and CURLOPT_CAPATH null).
CURLcode use_trust_store(CURL* handle, void* ssl_ctx, void* user);

}  // namespace beanpod::web
