/*
 * Computes an MD5 digest through OpenSSL's EVP interface and spells it as lowercase hexadecimal,
 * two digits per byte with the high nibble first.
 */
#include "service/md5_hex.h"

#include <openssl/evp.h>

#include <memory>

namespace beanpod::service {

Text md5_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        // If any EVP step fails, the result is an empty text rather than a partial digest.
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    Text hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

}  // namespace beanpod::service
