#pragma once
// The secret-memo commands both front ends run: how a typed password becomes
// the bytes that are compared and hashed, and the unlock command itself.

#include <functional>
#include <string>

class MemoStore;

namespace Commands {

// The bytes a typed password (UTF-8) is compared and hashed as: its Shift-JIS
// form, as the program has always stored passwords, or the UTF-8 bytes when a
// character has no Shift-JIS form (as the window has stored such passwords).
std::string PasswordBytes(const std::string& utf8);

// How a new password's stored form is made: MakePasswordHash, unless a test
// puts in another (one that fails, as when memory runs out).
using PasswordHasher = bool (*)(std::string& plain, std::string& stored);
void SetPasswordHasher(PasswordHasher hasher); // nullptr restores MakePasswordHash
// Makes a stored form through the hasher above; false (stored untouched) when it fails.
// plain is wiped either way.
bool HashNewPassword(std::string& plain, std::string& stored);

// The password's stored form in the settings file ("Position", "Right"):
// empty when no password is set.
std::string ReadStoredPassword(const std::string& settingsFile);
bool WriteStoredPassword(const std::string& stored, const std::string& settingsFile);

enum class UnlockResult
{
    Unlocked, // right password: the store shows the secret memos
    NoPassword, // "パスワードは未設定です" was shown
    Cancelled, // nothing was entered
    Wrong // "パスワードが違います" was shown
};

// Asks for the password and returns what was typed (UTF-8; empty = nothing).
using PasswordPrompt = std::function<std::string()>;

// The unlock command over the password's stored form: tells when none is set,
// asks, compares, and on the right password makes the store show the secret
// memos (index rebuilt). A password stored in plain text by an earlier version
// is rewritten hashed in stored when rehashLegacy is set, and kept as it was
// when no hash can be made. What was typed is wiped.
UnlockResult UnlockSecrets(MemoStore& store, std::string& stored, const PasswordPrompt& ask, bool rehashLegacy);

} // namespace Commands
