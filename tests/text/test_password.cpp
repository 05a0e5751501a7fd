/*
 * Checks how passwords are hashed, recognised and compared, including plain stored values and
 * running out of memory. Most tests go through two small helpers that take the password by value,
 * because the functions under test empty the string they are given. The out-of-memory cases cap
 * the address space of a child process and report through its exit code, so the test program
 * itself keeps its memory.
 */
#include "text/password.h"

#include "platform/profile.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The by-value parameter is the copy that gets wiped, so callers can pass literals and use their
// own string again.
std::string Hash(std::string plain)
{
    return MakePasswordHash(plain);
}

PasswordCheck Check(std::string entered, const std::string& stored)
{
    return CheckPassword(entered, stored);
}

} // namespace

TEST(Password, HashedFormIsShortSelfIdentifyingAndHidesThePassword)
{
    std::string plain = "correct horse";
    const std::string stored = MakePasswordHash(plain);
    EXPECT_TRUE(plain.empty()); // wiped
    // The settings file test below reads the value back with a size of 50, so a longer hash could
    // be cut there.
    EXPECT_LE(stored.size(), 49u);
    EXPECT_EQ(stored.rfind("$pn1$", 0), 0u);
    EXPECT_TRUE(IsPasswordHash(stored));
    EXPECT_EQ(stored.find("correct"), std::string::npos);
    EXPECT_EQ(stored.find("horse"), std::string::npos);
    // Only characters that need no quoting or escaping in the settings file.
    EXPECT_EQ(stored.find_first_not_of("$pn1ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
}

TEST(Password, EachHashHasItsOwnSalt)
{
    const std::string a = Hash("Secret12");
    const std::string b = Hash("Secret12");
    // Equal passwords must give different stored text, yet both must still check as right, so the
    // salt has to be recoverable from the stored value.
    EXPECT_NE(a, b);
    EXPECT_EQ(Check("Secret12", a), PasswordCheck::Right);
    EXPECT_EQ(Check("Secret12", b), PasswordCheck::Right);
}

TEST(Password, ChecksEnteredTextExactly)
{
    const std::string kanji = TestSupport::S("ひみつ");
    const std::string stored = Hash(kanji);
    EXPECT_EQ(Check(kanji, stored), PasswordCheck::Right);

    const std::string word = Hash("Secret12");
    struct Case
    {
        std::string entered;
        PasswordCheck expected;
    };
    // The wrong entries differ by case, a missing last character, a trailing space and being
    // empty, so neither folding, trimming nor a prefix match would pass.
    const std::vector<Case> cases = {
        {"Secret12", PasswordCheck::Right},  {"secret12", PasswordCheck::Wrong}, {"Secret1", PasswordCheck::Wrong},
        {"Secret12 ", PasswordCheck::Wrong}, {"", PasswordCheck::Wrong},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Check(c.entered, word), c.expected) << c.entered;

    std::string entered = "Secret12";
    CheckPassword(entered, word);
    EXPECT_TRUE(entered.empty()); // wiped
}

TEST(Password, PlainValueOfAnEarlierVersionIsAcceptedAsLegacy)
{
    EXPECT_FALSE(IsPasswordHash("himitsu"));
    // A stored value without the hashed form is compared as it stands, and a match is reported as
    // RightLegacy so that callers can tell it from a match against a hash.
    EXPECT_EQ(Check("himitsu", "himitsu"), PasswordCheck::RightLegacy);
    EXPECT_EQ(Check("HIMITSU", "himitsu"), PasswordCheck::Wrong);
    EXPECT_EQ(Check("himitsuX", "himitsu"), PasswordCheck::Wrong);
    EXPECT_EQ(Check("himits", "himitsu"), PasswordCheck::Wrong);
    EXPECT_EQ(Check("", "himitsu"), PasswordCheck::Wrong);
    const std::string kanji = TestSupport::S("ひみつ");
    EXPECT_EQ(Check(kanji, kanji), PasswordCheck::RightLegacy);

    std::string entered = "himitsu";
    CheckPassword(entered, "himitsu");
    EXPECT_TRUE(entered.empty());
}

TEST(Password, MalformedHashesAreNotTakenForHashes)
{
    const std::string good = Hash("Secret12");
    // Each entry breaks one property: no content, prefix alone, one character short, one too long,
    // another prefix, and a character outside the alphabet at unchanged length. Index 2, the
    // shortened hash, is used again below.
    const std::vector<std::string> bad = {
        "",
        "$pn1$",
        good.substr(0, good.size() - 1),
        good + "A",
        "$pn2$" + good.substr(5),
        good.substr(0, 20) + "*" + good.substr(21),
    };
    for (const std::string& s : bad) {
        EXPECT_FALSE(IsPasswordHash(s)) << s;
        EXPECT_EQ(Check("Secret12", s), PasswordCheck::Wrong) << s;
    }
    // Whatever it is, a value that is not the hashed form compares as plain text.
    EXPECT_EQ(Check(bad[2], bad[2]), PasswordCheck::RightLegacy);

    // A changed hash character still decodes, but no longer matches.
    std::string altered = good;
    // Position 20 lies behind the five-character prefix. Choosing between 'A' and 'B' guarantees a
    // real change whatever the random salt put there.
    altered[20] = altered[20] == 'A' ? 'B' : 'A';
    EXPECT_TRUE(IsPasswordHash(altered));
    EXPECT_EQ(Check("Secret12", altered), PasswordCheck::Wrong);
    // An empty stored value must not be unlocked by an empty entry, although the two texts are
    // equal.
    EXPECT_EQ(Check("", ""), PasswordCheck::Wrong);
}

TEST(Password, HashSurvivesTheSettingsFile)
{
    TestSupport::TempDir dir;
    const std::string file = dir.File("palnote.ini");
    const std::string stored = Hash("Secret12");
    ASSERT_TRUE(WritePrivateProfileString("Position", "Right", stored, file));
    // The default is empty, so a failed read cannot pass for the stored hash.
    const std::string read = GetPrivateProfileString("Position", "Right", "", 50, file);
    EXPECT_EQ(read, stored);
    EXPECT_EQ(Check("Secret12", read), PasswordCheck::Right);
}

#if defined(__SANITIZE_ADDRESS__)
#define PALNOTE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PALNOTE_TEST_ASAN 1
#endif
#endif

#ifndef PALNOTE_TEST_ASAN
namespace {

// Caps the address space a little above what the process already uses, so that
// the 64 MiB the hash needs cannot be had.
bool StarveMemory()
{
    // The first number in statm is the total virtual size in pages, the same quantity RLIMIT_AS
    // limits.
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return false;
    const bool read = std::fscanf(statm, "%ld", &pages) == 1;
    std::fclose(statm);
    if (!read)
        return false;
    // With 5000 pages of 4096 bytes the cap is 20480000 + 16777216 = 37257216 bytes. The 16 MiB of
    // headroom leaves room for small allocations but not for the hash. The hard limit drops too,
    // so an unprivileged process cannot raise it again; call this only in a child that is about to
    // exit.
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (16u << 20);
    const rlimit lim {limit, limit};
    return setrlimit(RLIMIT_AS, &lim) == 0;
}

// Exit codes of the starved child: 0 = every expectation held.
int HashWithoutMemory()
{
    // 10 means the cap could not be set, which keeps a setup problem apart from a wrong result.
    if (!StarveMemory())
        return 10;
    std::string plain = "Secret12";
    std::string stored = "the old value";
    // The two-argument form must report failure, leave the old stored value alone and still wipe
    // the password. The one-argument form below has only an empty result to signal failure.
    if (MakePasswordHash(plain, stored))
        return 11;
    if (stored != "the old value")
        return 12;
    if (!plain.empty())
        return 13;
    std::string again = "Secret12";
    if (!MakePasswordHash(again).empty())
        return 14;
    return 0;
}

// A good hash made beforehand must not unlock when checking it fails for lack of memory.
int CheckWithoutMemory(const std::string& stored)
{
    if (!StarveMemory())
        return 10;
    std::string entered = "Secret12";
    if (CheckPassword(entered, stored) != PasswordCheck::Wrong)
        return 11;
    return entered.empty() ? 0 : 12;
}

} // namespace
#endif

TEST(PasswordDeathTest, HashThatCannotBeMadeIsAFailureNotAnEmptyPassword)
{
#ifdef PALNOTE_TEST_ASAN
    GTEST_SKIP() << "the sanitizer's own reservations do not fit under an address-space cap";
#else
    std::string plain = "Secret12";
    std::string stored;
    // Hashing first with normal memory shows that the failures below come from the cap, and
    // supplies the valid hash for the second child.
    ASSERT_TRUE(MakePasswordHash(plain, stored));
    EXPECT_TRUE(plain.empty());
    EXPECT_TRUE(IsPasswordHash(stored));
    EXPECT_EQ(Check("Secret12", stored), PasswordCheck::Right);

    // EXPECT_EXIT runs the statement in a child process, so the cap never touches the remaining
    // tests. _exit passes the code on without running exit handlers under the cap.
    EXPECT_EXIT(_exit(HashWithoutMemory()), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(_exit(CheckWithoutMemory(stored)), ::testing::ExitedWithCode(0), "");
#endif
}
