/*
 * Hashes new passwords with libsodium's password hashing and checks candidates against stored
 * values. Stored values are either hash strings or older clear texts. Every public call first
 * initialises the library.
 */
#include "apps/kasse/Password.h"

#include "core/charset.h"
#include "core/errors.h"

#include <sodium.h>

#include <array>
#include <cstring>

using namespace vesk;

namespace {

void initSodium() {
    // sodium_init returns a negative value only on failure; repeated calls are allowed.
    if (sodium_init() < 0) throw LibraryException("Password hashing not available");
}

// A fixed-length digest, so that comparing two clear texts takes the same time
// whatever their lengths and contents.
std::array<unsigned char, crypto_generichash_BYTES> digest(const STRING& utf8) {
    std::array<unsigned char, crypto_generichash_BYTES> out{};
    // An unkeyed generic hash over the UTF-8 bytes.
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(utf8.c_str()),
                       utf8.strlen(), nullptr, 0);
    return out;
}

} // namespace

STRING hashPassword(const STRING& password) {
    initSodium();
    const STRING utf8 = encodeUTF8(password);
    // crypto_pwhash_STRBYTES is the size of the buffer that takes the hash string with its
    // terminator.
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, utf8.c_str(), utf8.strlen(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw LibraryException("Password hashing failed");
    return STRING(hash);
}

bool isPasswordHash(const STRING& stored) {
    // Argon2id and Argon2i strings both count as hashes; crypto_pwhash_str_verify accepts either.
    return stored.beginsWith(crypto_pwhash_STRPREFIX) || stored.beginsWith(crypto_pwhash_argon2i_STRPREFIX);
}

bool passwordMatches(const STRING& candidate, const STRING& stored) {
    initSodium();
    const STRING utf8 = encodeUTF8(candidate);
    if (isPasswordHash(stored))
        return crypto_pwhash_str_verify(stored.c_str(), utf8.c_str(), utf8.strlen()) == 0;
    // Both clear values are reduced to equal-length digests so that sodium_memcmp compares in
    // constant time.
    const auto a = digest(utf8);
    const auto b = digest(encodeUTF8(stored));
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}
