/*
 * RSA-encrypts a login password under a public key given as text. The key is decoded as hex or
 * Base64 DER, read first as a SubjectPublicKeyInfo and then as a bare PKCS#1 key, and kept only if
 * it is RSA. The password, cut at its first NUL, is turned from GBK into UTF-8, encrypted with
 * PKCS#1 v1.5 padding, stripped of leading zero bytes and Base64-encoded.
 */
#include "login/encrypt_password.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cctype>
#include <memory>
#include <vector>

#include "text/charset.h"

namespace beanpod::login {
namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// "30 82" passes and "3 082" fails, since the space comes after an odd count of digits; an empty
// or all-space text fails, and a Base64 key then goes to base64_decode_key.
bool is_hex_key(std::string_view text) {
    // Pairs of hex digits with optional white space between pairs.
    int digits = 0;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (digits % 2 != 0) return false;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        ++digits;
    }
    return digits > 0 && digits % 2 == 0;
}

// Assumes is_hex_key has passed: each digit pair becomes one byte, so "0a" gives 0 * 16 + 10 = 10.
std::vector<unsigned char> hex_decode(std::string_view text) {
    std::vector<unsigned char> out;
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c))
                    ? c - '0'
                    : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<unsigned char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

// Base64 body of a key: PEM armour lines ("-----BEGIN ...-----") dropped,
// white space ignored.
std::vector<unsigned char> base64_decode_key(std::string_view text) {
    std::string body(text);
    for (;;) {
        // Each pair of "-----" marks is removed along with the text between them, which takes out
        // a whole "-----BEGIN PUBLIC KEY-----" line; an opening mark with no closing one drops
        // everything after it.
        std::size_t open = body.find("-----");
        if (open == std::string::npos) break;
        std::size_t close = body.find("-----", open + 5);
        if (close == std::string::npos) {
            body.erase(open);
            break;
        }
        body.erase(open, close + 5 - open);
    }
    std::string clean;
    for (char c : body) {
        // Only the Base64 alphabet is kept, so any "=" padding is dropped here and added again
        // below: 6 kept characters become "xxxxxx==".
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/') clean += c;
    }
    while (clean.size() % 4 != 0) clean += '=';
    if (clean.empty()) return {};
    // Three bytes per four characters plus slack: 8 characters get a 9-byte buffer for at most 6
    // decoded bytes.
    std::vector<unsigned char> out(clean.size() / 4 * 3 + 3);
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    if (!ctx) return {};
    EVP_DecodeInit(ctx);
    int len = 0;
    int total = 0;
    // EVP_DecodeUpdate reports an error as -1; 0 and 1 both mean the input was taken.
    bool ok = EVP_DecodeUpdate(ctx, out.data(), &len,
                               reinterpret_cast<const unsigned char*>(clean.data()),
                               static_cast<int>(clean.size())) >= 0;
    total = len;
    if (ok) {
        ok = EVP_DecodeFinal(ctx, out.data() + total, &len) == 1;
        total += len;
    }
    EVP_ENCODE_CTX_free(ctx);
    if (!ok) return {};
    out.resize(static_cast<std::size_t>(total));
    return out;
}

PkeyPtr read_public_key(std::string_view key_text) {
    std::vector<unsigned char> der =
        is_hex_key(key_text) ? hex_decode(key_text) : base64_decode_key(key_text);
    if (der.empty()) return {nullptr, &EVP_PKEY_free};
    const unsigned char* p = der.data();
    // d2i_PUBKEY advances p, so it is reset before the second attempt reads the same bytes.
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    if (!key) {
        p = der.data();
        key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()));
    }
    // A well-formed key of another type, such as EC, is refused here.
    if (key && EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    return {key, &EVP_PKEY_free};
}

Text base64(const unsigned char* data, std::size_t size) {
    // EVP_EncodeBlock writes 4 characters for every 3 bytes plus a closing NUL, so 128 bytes need
    // 172 + 1 bytes; the resize keeps only the returned 172.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

Text encrypt_password(std::string_view password, std::string_view public_key) {
    PkeyPtr key = read_public_key(public_key);
    if (!key) return {};
    CtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr), &EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
        return {};
    }
    // PKCS#1 v1.5 takes at most the modulus size minus 11 bytes, so a UTF-8 password longer than
    // 117 bytes under a 1024-bit key makes the encryption below fail and returns empty.
    const std::string plain = text::gbk_to_utf8(text::until_nul(password));
    const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
    std::size_t out_len = 0;
    // Called first with a null buffer to learn the output size, which is the modulus size.
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &out_len, in, plain.size()) != 1) return {};
    std::vector<unsigned char> out(out_len);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &out_len, in, plain.size()) != 1) return {};
    out.resize(out_len);
    std::size_t skip = 0;
    while (skip < out.size() && out[skip] == 0) ++skip;
    return base64(out.data() + skip, out.size() - skip);
}

}  // namespace beanpod::login
