#pragma once
// The password of the secret memos is kept as a salted Argon2id hash.

#include <string>

enum class PasswordCheck
{
    Wrong,
    Right,
    RightLegacy // right, but stored in plain text by an earlier version: rewrite it hashed
};

// Stored form of a new password (at most 49 bytes, self-identifying prefix).
// plain is wiped afterwards.
std::string MakePasswordHash(std::string& plain);

// True when stored is in the hashed form.
bool IsPasswordHash(const std::string& stored);

// Checks an entered text against a non-empty stored value; entered is wiped afterwards.
PasswordCheck CheckPassword(std::string& entered, const std::string& stored);
