#pragma once
// The extra CA file of TransportConfig, added to the system's trust store of
// each new TLS connection (libcurl's SSL_CTX callback, OpenSSL back end).

#include <curl/curl.h>

namespace beanpod::web {

bool has_extra_ca();
// CURLOPT_SSL_CTX_FUNCTION callback.
CURLcode add_extra_ca(CURL* handle, void* ssl_ctx, void* user);

}  // namespace beanpod::web
