#pragma once
// The password of the secret memos is kept as a salted Argon2id hash.

#include <string>

enum class PasswordCheck
{
    Wrong,
    Right,
    RightLegacy // right, but stored in plain text by an earlier version: rewrite it hashed
};

// Makes the stored form of a new password (at most 49 bytes, self-identifying
// prefix) in stored. False when no hash could be made (it needs 64 MiB of
// memory); stored is then left as it was. plain is wiped either way.
bool MakePasswordHash(std::string& plain, std::string& stored);

// The same, returning the stored form, or the empty text when no hash could be
// made. An empty result is a failure, not "no password": callers that keep the
// result as the password must use the form above.
std::string MakePasswordHash(std::string& plain);

// True when stored is in the hashed form.
bool IsPasswordHash(const std::string& stored);

// Checks an entered text against a non-empty stored value; entered is wiped afterwards.
// A hash that cannot be computed counts as Wrong, so a failure never unlocks.
PasswordCheck CheckPassword(std::string& entered, const std::string& stored);

// Overwrites the bytes of a text that held a password, then empties it.
void WipeSecret(std::string& s);
