// The memos as UTF-8 for exports and palnote-cli's lines: the character cache
// against the C library's converter, and the JSON writer against a plain
// model of its escapes, on every character and on random bytes.

#include "commands/export.h"
#include "commands/exporttext.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/memos.h"
#include "text/sjistext.h"

#include <array>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>

namespace {

// Bytes of every kind the files hold: ASCII with the escaped ones, lead and
// trail bytes, half-width kana, broken pairs, 0x1F breaks.
std::string RandomBytes(std::mt19937& rng, std::size_t maxLen)
{
    static const std::string pool = std::string("\x1f\t\n\r\"\\\x01\x08\x0c\x7f", 10) + "az09 {}/"
        + "\x81\x40\x82\xa0\x88\x9f\xe0\xfc\x9f\xfc\xa1\xdf\x80\xa0\xfd\xff\x81\x7f" + std::string(1, '\0')
        + Sjis::SJ("十表ソ能あ、。円");
    std::uniform_int_distribution<std::size_t> len(0, maxLen);
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::string s(len(rng), '\0');
    for (char& c : s) {
        c = rng() % 4 == 0 ? static_cast<char>(any(rng)) : pool[pick(rng)];
    }
    return s;
}

// The JSON string as the format says, one byte at a time.
std::string ModelJsonString(const std::string& s)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string ModelJson(const MemoStore& store)
{
    if (store.VisibleCount == 0) {
        return "[]\n";
    }
    std::string out = "[\n";
    for (int p = 0; p < store.VisibleCount; ++p) {
        const MemoRecord& r = store.Record[store.VisibleIndex[p]];
        std::string text = r.Text;
        for (char& c : text) {
            c = c == '\x1f' ? '\n' : c;
        }
        out += "  {\"code\": " + ModelJsonString(Sjis::ToUtf8(r.CategoryCode)) + ", \"name\": "
            + ModelJsonString(Sjis::ToUtf8(r.CategoryName)) + ", \"secret\": " + (r.Secret == "*" ? "true" : "false")
            + ", \"text\": " + ModelJsonString(Sjis::ToUtf8(text)) + "}";
        out += p + 1 < store.VisibleCount ? ",\n" : "\n";
    }
    return out + "]\n";
}

// Each control byte as "^" and a letter, the way an escape table stands for bytes.
std::string Caret(const std::string& utf8)
{
    std::string out;
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) < 0x20) {
            out += '^';
            out += static_cast<char>(c + '@');
        } else {
            out += c;
        }
    }
    return out;
}

const Commands::AsciiEscapes& CaretEscapes()
{
    static const std::array<std::string, 0x20> names = [] {
        std::array<std::string, 0x20> n;
        for (int c = 0; c < 0x20; ++c) {
            n[c] = std::string("^") + static_cast<char>(c + '@');
        }
        return n;
    }();
    static const Commands::AsciiEscapes escapes = [] {
        Commands::AsciiEscapes e {};
        for (int c = 0; c < 0x20; ++c) {
            e[c] = names[c].c_str();
        }
        return e;
    }();
    return escapes;
}

TEST(ExportText, Utf8TextIsTheConvertersOutputForEveryCharacter)
{
    for (int a = 0; a < 256; ++a) {
        const std::string single(1, static_cast<char>(a));
        ASSERT_EQ(Commands::Utf8Text(single), Sjis::ToUtf8(single)) << "byte " << a;
        for (int b = 0; b < 256; ++b) {
            // Alone, after ASCII and before ASCII, so that the pair meets the rest of a text.
            const std::string pair = single + static_cast<char>(b);
            for (const std::string& s : {pair, "a" + pair, pair + "z"}) {
                ASSERT_EQ(Commands::Utf8Text(s), Sjis::ToUtf8(s)) << "bytes " << a << " " << b;
                // A broken pair's second byte is escaped like any other.
                std::string escaped;
                Commands::AppendUtf8(s, escaped, &CaretEscapes());
                ASSERT_EQ(escaped, Caret(Sjis::ToUtf8(s))) << "bytes " << a << " " << b;
            }
        }
    }
}

TEST(ExportText, Utf8TextIsTheConvertersOutputForRandomBytes)
{
    std::mt19937 rng(20261220);
    for (int k = 0; k < 5000; ++k) {
        const std::string s = RandomBytes(rng, 300);
        ASSERT_EQ(Commands::Utf8Text(s), Sjis::ToUtf8(s)) << testing::PrintToString(s);
    }
    std::string out = "kept ";
    Commands::AppendUtf8(Sjis::SJ("あ"), out);
    EXPECT_EQ(out, "kept あ");
}

TEST(Export, JsonExportIsTheModelOfItsEscapesForRandomMemos)
{
    std::mt19937 rng(15);
    for (int k = 0; k < 40; ++k) {
        Store.FillCategoryCodeTable();
        Store.Clear();
        // The first round fills the store, so that the output goes out in several pieces.
        const int count = k == 0 ? MaxMemos : static_cast<int>(rng() % 40);
        for (int i = 0; i < count; ++i) {
            const int slot = TestSupport::PutMemo(Store, {"", "", "", rng() % 5 == 0});
            MemoRecord& r = Store.Record[slot];
            r.CategoryCode = RandomBytes(rng, 3);
            r.CategoryName = RandomBytes(rng, 12);
            Store.SetMemoText(slot, RandomBytes(rng, 600));
        }
        Store.SecretShown = k % 2 == 0;
        Store.RebuildIndex();
        ASSERT_EQ(Commands::ExportMemos(Store, Commands::ExportFormat::Json), ModelJson(Store)) << "round " << k;
    }
}

TEST(Export, JsonExportGoesOutInPiecesAndStopsAtTheFirstFailedWrite)
{
    Store.FillCategoryCodeTable();
    Store.Clear();
    const std::string text(1000, 'x');
    for (int i = 0; i < MaxMemos; ++i) {
        const int slot = TestSupport::PutMemo(Store, {"あ", "仕事", ""});
        Store.SetMemoText(slot, text);
    }
    Store.RebuildIndex();
    std::string joined;
    int pieces = 0;
    Commands::ExportMemos(Store, Commands::ExportFormat::Json, [&](const char* bytes, std::size_t size) {
        joined.append(bytes, size);
        ++pieces;
        return true;
    });
    EXPECT_EQ(joined, Commands::ExportMemos(Store, Commands::ExportFormat::Json));
    EXPECT_GT(pieces, 1);

    int calls = 0;
    Commands::ExportMemos(Store, Commands::ExportFormat::Json, [&](const char*, std::size_t) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
}

} // namespace

// An export holds the secret memos the password showed: a new file is then its
// owner's alone, as a memo file is; an existing one keeps its mode.
TEST(ExportFile, NewFileWithSecretMemosIsForItsOwnerAlone)
{
    struct Case
    {
        bool Secret;
        bool Exists;
        mode_t Mode;
    };
    const mode_t was = ::umask(022);
    for (const Case& c : {Case {true, false, 0600}, Case {false, false, 0644}, Case {true, true, 0644}}) {
        TestSupport::TempDir dir;
        const std::string path = dir.File("out.json");
        if (c.Exists) {
            TestSupport::WriteBytes(path, "old");
            ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        }
        MemoStore store;
        store.FillCategoryCodeTable();
        TestSupport::PutMemo(store, {"あ", "分類", "秘密", c.Secret});
        store.SecretShown = true;
        store.RebuildIndex();
        ASSERT_EQ(store.VisibleCount, 1);
        ASSERT_TRUE(Commands::ExportToFile(store, Commands::ExportFormat::Json, path));
        struct stat st
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.Mode) << c.Secret << c.Exists;
    }
    ::umask(was);
}
