/*
 * Checks encrypt_password against a new 1024-bit RSA key that the fixture makes for each test. The
 * tests give the public key in each text form a login page may use, then decrypt the base64 result
 * with the private key. base64 and unbase64 wrap OpenSSL's block codecs. decrypt pads a short
 * ciphertext back to the modulus length before decrypting with PKCS#1 v1.5 padding, because
 * encrypt_password may return fewer bytes than the modulus.
 */
#include "login/encrypt_password.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cctype>
#include <memory>
#include <string>

namespace beanpod::login {
namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

std::string base64(const unsigned char* data, std::size_t size) {
    // EVP_EncodeBlock writes 4 characters per 3 bytes, rounded up, plus a NUL; for 5 bytes that is
    // 8 characters in a 9-byte buffer. The resize then drops the NUL.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size))));
    return out;
}

std::string unbase64(const std::string& text) {
    // EVP_DecodeBlock gives 3 bytes for every 4 characters, counting padding as zero bytes. So
    // "QQ==" decodes to 3 bytes, and the two '=' checks below cut that to 1.
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    // A negative count means the text was not valid base64; the caller gets "".
    if (n < 0) return {};
    std::size_t size = static_cast<std::size_t>(n);
    if (!text.empty() && text.back() == '=') --size;
    if (text.size() > 1 && text[text.size() - 2] == '=') --size;
    out.resize(size);
    return out;
}

class EncryptPasswordTest : public ::testing::Test {
protected:
    EncryptPasswordTest() : key(EVP_RSA_gen(1024), &EVP_PKEY_free) {}

    std::string spki_der() const {
        unsigned char* der = nullptr;
        // i2d_PUBKEY allocates the DER SubjectPublicKeyInfo; it is copied out, then freed.
        int len = i2d_PUBKEY(key.get(), &der);
        std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
        OPENSSL_free(der);
        return out;
    }
    std::string spki_base64() const {
        std::string der = spki_der();
        return base64(reinterpret_cast<const unsigned char*>(der.data()), der.size());
    }

    // Decrypts as a server does: the short ciphertext is padded back first.
    std::string decrypt(const std::string& b64) const {
        std::string cipher = unbase64(b64);
        // The modulus length in bytes, 128 for this key.
        auto modulus = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
        if (cipher.empty() || cipher.size() > modulus) return "<bad length>";
        // Adds leading zero bytes until the ciphertext is as long as the modulus.
        cipher.insert(0, modulus - cipher.size(), '\0');
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
        std::string plain(modulus, '\0');
        std::size_t len = plain.size();
        // Each step runs only if the one before it succeeded; the context is freed either way.
        bool ok = EVP_PKEY_decrypt_init(ctx) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                                   reinterpret_cast<const unsigned char*>(cipher.data()),
                                   cipher.size()) == 1;
        EVP_PKEY_CTX_free(ctx);
        if (!ok) return "<no decrypt>";
        plain.resize(len);
        return plain;
    }

    PkeyPtr key;
};

TEST_F(EncryptPasswordTest, AcceptsEveryKeyFormTheLoginPageMayGive) {
    const std::string b64 = spki_base64();
    std::string wrapped;
    // Splits the base64 text into 64-character lines, each ending in '\n', as PEM armour does.
    for (std::size_t i = 0; i < b64.size(); i += 64) wrapped += b64.substr(i, 64) + "\n";
    const std::string der = spki_der();
    std::string hex;
    for (unsigned char c : der) {
        static const char* digits = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    unsigned char* pkcs1 = nullptr;
    // i2d_PublicKey gives the bare PKCS#1 RSAPublicKey, without the SubjectPublicKeyInfo wrapper.
    int pkcs1_len = i2d_PublicKey(key.get(), &pkcs1);
    const std::string bare = base64(pkcs1, static_cast<std::size_t>(pkcs1_len));
    OPENSSL_free(pkcs1);

    const struct {
        const char* name;
        std::string key_text;
    } cases[] = {
        {"base64 spki", b64},
        {"pem armour", "-----BEGIN PUBLIC KEY-----\n" + wrapped + "-----END PUBLIC KEY-----\n"},
        {"pem on one line", "-----BEGIN PUBLIC KEY-----" + b64 + "-----END PUBLIC KEY-----"},
        {"hex spki", hex},
        {"upper-case hex",
         [&] {
             std::string up = hex;
             for (char& c : up) c = static_cast<char>(std::toupper(c));
             return up;
         }()},
        {"bare pkcs1", bare},
    };
    for (const auto& c : cases) {
        const Text enc = encrypt_password("pass word", c.key_text);
        ASSERT_FALSE(enc.empty()) << c.name;
        EXPECT_EQ(decrypt(enc), "pass word") << c.name;
    }
}

TEST_F(EncryptPasswordTest, EncryptsTheUtf8FormOfAGbkPassword) {
    // 京东 in GBK; the page script encrypts its UTF-8 bytes.
    EXPECT_EQ(decrypt(encrypt_password("\xBE\xA9\xB6\xAB"
                                       "1",
                                       spki_base64())),
              "\xE4\xBA\xAC\xE4\xB8\x9C"
              "1");
}

TEST_F(EncryptPasswordTest, PaddingIsRandomAndLeadingZeroBytesAreDropped) {
    const std::string pub = spki_base64();
    const std::size_t modulus = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
    const Text first = encrypt_password("x", pub);
    EXPECT_NE(first, encrypt_password("x", pub));  // type-2 padding bytes are random
    // About one ciphertext in 256 starts with a zero byte; over 3000 rounds
    // the short form is all but certain to turn up.
    int shorter = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string cipher = unbase64(encrypt_password("x", pub));
        ASSERT_FALSE(cipher.empty());
        // The encoded result never starts with a zero byte, so the dropped leading zeros are never
        // sent.
        ASSERT_NE(cipher.front(), '\0');
        ASSERT_LE(cipher.size(), modulus);
        if (cipher.size() < modulus) ++shorter;
    }
    EXPECT_GT(shorter, 0);
}

TEST_F(EncryptPasswordTest, UnreadableKeyOrOverlongPasswordGivesEmpty) {
    EXPECT_EQ(encrypt_password("pw", ""), "");
    EXPECT_EQ(encrypt_password("pw", "not a key at all"), "");
    // A 60-character prefix of a valid key is rejected, not read as part of a key.
    EXPECT_EQ(encrypt_password("pw", spki_base64().substr(0, 60)), "");
    // A 1024-bit key holds at most 117 bytes under PKCS#1 v1.5.
    EXPECT_FALSE(encrypt_password(std::string(117, 'a'), spki_base64()).empty());
    // PKCS#1 v1.5 padding takes at least 11 bytes, so the 128-byte modulus leaves room for 117
    // bytes; 118 gives "".
    EXPECT_EQ(encrypt_password(std::string(118, 'a'), spki_base64()), "");
}

TEST_F(EncryptPasswordTest, EmptyPasswordStillEncrypts) {
    // An empty password still gives a ciphertext, and it decrypts to "".
    EXPECT_EQ(decrypt(encrypt_password("", spki_base64())), "");
}

}  // namespace
}  // namespace beanpod::login
