/*
 * Turns a password into a salted Argon2id text and checks entered texts against such a value or an
 * older plain one. Making runs from a random salt through Hash to base64 behind the prefix.
 * Checking goes back through Decode to the salt, repeats Hash with it and compares the results.
 * Making and checking both wipe the password in the caller's own string, so a caller that needs it
 * twice must keep a copy.
 */
#include "text/password.h"

#include <cstdio>
#include <cstdlib>
#include <sodium.h>

namespace {

// Stored form: Prefix, then URL-safe base64 without padding of salt followed by hash.
const char Prefix[] = "$pn1$";
constexpr std::size_t PrefixLen = sizeof Prefix - 1;
constexpr std::size_t SaltLen = crypto_pwhash_SALTBYTES;
constexpr std::size_t HashLen = 16;
constexpr int Base64Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
// The added 2 rounds the division up: 32 * 4 + 2 = 130, and 130 / 3 = 43. With the 5-byte prefix
// the stored form has 48 bytes.
constexpr std::size_t EncodedLen = ((SaltLen + HashLen) * 4 + 2) / 3; // 43 for 32 bytes
constexpr std::size_t StoredLen = PrefixLen + EncodedLen;

// The "$pn1$" form was written with these costs; a library that changed them would
// no longer recognise old hashes, so a different set needs a new prefix.
static_assert(crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE == 2, "costs of the $pn1$ form");
static_assert(crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE == 67108864, "costs of the $pn1$ form");
static_assert(HashLen >= crypto_pwhash_BYTES_MIN, "hash length");
static_assert(StoredLen <= 49, "the stored form must survive the 49-byte settings read");

void InitSodium()
{
    static const bool ready = [] {
        // sodium_init returns 1 when the library is already set up, so a negative result alone
        // means failure.
        if (sodium_init() < 0) {
            std::fprintf(stderr, "palnote: the cryptography library could not be initialised\n");
            std::abort();
        }
        return true;
    }();
    (void)ready;
}

bool Hash(const std::string& plain, const unsigned char* salt, unsigned char* out)
{
    return crypto_pwhash(out, HashLen, plain.data(), plain.size(), salt, crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                         crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        == 0;
}

// Salt and hash of a stored value in the hashed form.
bool Decode(const std::string& stored, unsigned char* saltAndHash)
{
    if (stored.size() != StoredLen || stored.compare(0, PrefixLen, Prefix) != 0)
        return false;
    std::size_t binLen = 0;
    const char* end = nullptr;
    const char* b64 = stored.data() + PrefixLen;
    // Because end is passed, decoding stops at a foreign character instead of failing. The length
    // and end checks below reject such a partly decoded value.
    if (sodium_base642bin(saltAndHash, SaltLen + HashLen, b64, EncodedLen, nullptr, &binLen, &end, Base64Variant) != 0)
        return false;
    return binLen == SaltLen + HashLen && end == b64 + EncodedLen;
}

} // namespace

bool MakePasswordHash(std::string& plain, std::string& stored)
{
    InitSodium();
    unsigned char saltAndHash[SaltLen + HashLen];
    randombytes_buf(saltAndHash, SaltLen);
    const bool ok = Hash(plain, saltAndHash, saltAndHash + SaltLen);
    // Wiped before the result is looked at, so that both ways out leave plain empty.
    WipeSecret(plain);
    if (!ok) {
        sodium_memzero(saltAndHash, sizeof saltAndHash);
        return false;
    }
    char encoded[sodium_base64_ENCODED_LEN(SaltLen + HashLen, Base64Variant)];
    sodium_bin2base64(encoded, sizeof encoded, saltAndHash, sizeof saltAndHash, Base64Variant);
    sodium_memzero(saltAndHash, sizeof saltAndHash);
    stored = std::string(Prefix) + encoded;
    return true;
}

std::string MakePasswordHash(std::string& plain)
{
    // Starts empty and is written on success alone, so a failure comes back as the empty text.
    std::string stored;
    MakePasswordHash(plain, stored);
    return stored;
}

bool IsPasswordHash(const std::string& stored)
{
    InitSodium();
    unsigned char saltAndHash[SaltLen + HashLen];
    return Decode(stored, saltAndHash);
}

PasswordCheck CheckPassword(std::string& entered, const std::string& stored)
{
    InitSodium();
    PasswordCheck result = PasswordCheck::Wrong;
    unsigned char saltAndHash[SaltLen + HashLen];
    // Without this branch an empty entry would equal an empty stored value in the size and byte
    // comparison below and count as RightLegacy.
    if (stored.empty()) {
        result = PasswordCheck::Wrong;
    } else if (Decode(stored, saltAndHash)) {
        unsigned char hash[HashLen];
        if (Hash(entered, saltAndHash, hash) && sodium_memcmp(hash, saltAndHash + SaltLen, HashLen) == 0)
            result = PasswordCheck::Right;
        sodium_memzero(hash, sizeof hash);
    } else if (entered.size() == stored.size()) {
        // A plain text written by an earlier version: compared in constant time.
        if (sodium_memcmp(entered.data(), stored.data(), stored.size()) == 0)
            result = PasswordCheck::RightLegacy;
    }
    sodium_memzero(saltAndHash, sizeof saltAndHash);
    WipeSecret(entered);
    return result;
}

void WipeSecret(std::string& s)
{
    if (!s.empty())
        sodium_memzero(&s[0], s.size());
    // Emptied last, because the overwrite still needs the old size.
    s.clear();
}
