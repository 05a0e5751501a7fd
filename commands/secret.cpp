#include "commands/secret.h"

#include "platform/messagebox.h"
#include "platform/settings.h"
#include "platform/uihooks.h"
#include "store/memostore.h"
#include "text/password.h"
#include "text/sjistext.h"

namespace Commands {

namespace {

const char* const UnlockTitle = "シークレット解除";

bool DefaultHasher(std::string& plain, std::string& stored)
{
    return MakePasswordHash(plain, stored);
}

// Shared by the whole process and never null, so HashNewPassword calls it without a test.
PasswordHasher hasher = DefaultHasher;

} // namespace

std::string ReadStoredPassword(const std::string& settingsFile)
{
    // A 50-byte buffer, as the settings are read everywhere: the hashed form fits.
    return Settings::File(settingsFile).Read(Settings::Right);
}

bool WriteStoredPassword(const std::string& stored, const std::string& settingsFile)
{
    // Only a hash makes the file its owner's alone: the window writes an empty one at every close.
    return Settings::File(settingsFile).Write(Settings::Right, stored);
}

std::string PasswordBytes(const std::string& utf8)
{
    std::string bytes;
    if (!Sjis::FromUtf8(utf8, bytes)) {
        // Replaces whatever the failed conversion left, so the result is either all Shift-JIS or
        // all UTF-8.
        bytes = utf8;
    }
    return bytes;
}

void SetPasswordHasher(PasswordHasher h)
{
    hasher = h ? h : DefaultHasher;
}

bool HashNewPassword(std::string& plain, std::string& stored)
{
    // Argon2id takes a noticeable moment.
    Platform::BusyCursor busy;
    return hasher(plain, stored);
}

UnlockResult UnlockSecrets(MemoStore& store, std::string& stored, const PasswordPrompt& ask, bool rehashLegacy)
{
    if (stored.empty()) {
        Platform::Beep();
        Platform::MsgBox("パスワードは未設定です", Platform::vbInformation, UnlockTitle);
        return UnlockResult::NoPassword;
    }
    std::string typed = ask();
    std::string entered = PasswordBytes(typed);
    WipeSecret(typed);
    // Tested before the comparison, so an empty entry ends quietly, without the beep and message
    // of a wrong password.
    if (entered.empty()) {
        return UnlockResult::Cancelled;
    }
    // Copied before CheckPassword wipes entered; without rehashLegacy no second copy of the
    // password is made.
    std::string again = rehashLegacy ? entered : std::string(); // for rehashing a plain-text password
    PasswordCheck check;
    {
        Platform::BusyCursor busy;
        check = CheckPassword(entered, stored); // wipes entered
    }
    if (check == PasswordCheck::Wrong) {
        WipeSecret(again);
        Platform::Beep();
        Platform::MsgBox("パスワードが違います", Platform::vbExclamation, UnlockTitle);
        return UnlockResult::Wrong;
    }
    if (check == PasswordCheck::RightLegacy && rehashLegacy) {
        // Without memory for the hash the plain value stays, so the password is not lost.
        std::string rehashed;
        if (HashNewPassword(again, rehashed)) {
            stored = rehashed;
        }
    }
    // Needed where no rehash has wiped the copy, as when the stored form was already hashed.
    WipeSecret(again);
    // Set before the rebuild, which picks the visible memos by this flag.
    store.SecretShown = true;
    store.RebuildIndex();
    return UnlockResult::Unlocked;
}

} // namespace Commands
