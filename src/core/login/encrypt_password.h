#pragma once
// RSA encryption of a login password under the public key of JD's login page.

#include "text/text.h"

namespace beanpod::login {

// RSA with PKCS#1 v1.5 padding (block type 2) of the password's UTF-8 bytes,
// as Base64. The key is the login page's text: Base64 or hexadecimal DER of a
// SubjectPublicKeyInfo (a bare PKCS#1 RSAPublicKey is taken too), with or
// without PEM armour.
//
// The ciphertext is the big-endian RSA result without leading zero bytes, so
// now and then one byte shorter than the modulus: that is the form the login
// page's own script sends, and the one loginService expects.
//
// Empty when the key cannot be read or the password is too long for it.
Text encrypt_password(std::string_view password, std::string_view public_key);

}  // namespace beanpod::login
