#pragma once
// The trust store of every TLS connection: the system's CA certificates and
// those of TransportConfig's extra CA file, built on the first connection
// after each setting and handed to each new connection (libcurl's SSL_CTX
// callback, OpenSSL back end). Issuers are looked up in the system's hashed
// CA directory; the system bundle is parsed only when that has no answer.
// libcurl would otherwise parse the whole bundle for every new connection.

#include <curl/curl.h>

namespace beanpod::web {

bool has_extra_ca();
// CURLOPT_SSL_CTX_FUNCTION callback; libcurl must be told to read no CA file
// of its own (CURLOPT_CAINFO and CURLOPT_CAPATH null).
CURLcode use_trust_store(CURL* handle, void* ssl_ctx, void* user);

}  // namespace beanpod::web
