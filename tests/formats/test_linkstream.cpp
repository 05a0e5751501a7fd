// The link stream against a recording port: receive reassembly over many
// chunkings, the blocked send, secret memos, cancel and write failures.
#include "formats/linkstream.h"

#include "formats/memofile.h"
#include "platform/messagebox.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/memos.h"
#include "tests/support/messagebox.h"
#include "tests/support/organizer_sim.h"
#include "tests/support/recording_port.h"
#include "text/sjistext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::OrganizerSim;
using TestSupport::S;

namespace {

// Bytes written "drain" on each wait turn unless stuck.
using TestSupport::RecordingPort;

// The secret mark comes first here but last in PutMemo. Only the exact string "*" makes a memo
// secret; the tests pass " " for an ordinary one.
void AddMemo(const char* secret, const char* code, const char* name, const char* text)
{
    TestSupport::PutMemo({code, name, text, std::string(secret) == "*"});
}

// Each test works on its own folder, port and session. The session's callbacks capture the
// fixture, which is sound because the session is a member and dies with it.
class LinkStreamTest : public ::testing::Test
{
protected:
    // The state reset around each test empties the store; each test has a fresh link session.
    void SetUp() override
    {
        link.Port = &port;
        // One call stands for one turn of waiting while the port still holds unsent bytes. The
        // hook runs before the bytes drain, so it can change the link's state while the send is
        // still blocked.
        link.WaitTurn = [this] {
            // Counted before the hook runs, so a hook that tests turns == 3 acts during the third
            // wait.
            ++turns;
            if (onTurn) {
                onTurn();
            }
            // With stuck set, Pending keeps its value and waiting alone never frees the port;
            // something else, such as a change of LinkState, has to end the wait.
            if (!stuck) {
                port.Pending = 0;
            }
        };
        link.Progress = [this](const std::string& c) { shown.push_back(c); };
        Platform::StartRecording();
    }

    // Runs a receive of the given chunks into a file and returns its bytes.
    std::string Receive(const std::vector<std::string>& chunks)
    {
        // The partial line and the carry are not cleared here. A test that calls this repeatedly
        // relies on the stream before having ended properly, which leaves both empty.
        std::string error;
        const std::string path = dir.File("ReadData.$$$");
        // EXPECT rather than ASSERT, because the gtest ASSERT macros return without a value and so
        // cannot be used in a function that returns a string.
        EXPECT_TRUE(OpenReceiveFile(link, path, error)) << error;
        // Without this state every chunk would be dropped. It is not reset afterwards, so callers
        // can tell from LinkState whether the end byte was recognised.
        link.LinkState = LinkReceiving;
        link.ReceivedCount = 0;
        for (const auto& c : chunks) {
            ReceiveChunk(link, c);
        }
        CloseReceiveFile(link);
        return TestSupport::ReadBytes(path);
    }

    TestSupport::TempDir dir;
    RecordingPort port;
    LinkSession link;
    int turns = 0;
    bool stuck = false;
    std::function<void()> onTurn;
    std::vector<std::string> shown;
};

// The header lines have i and T as their second character where a memo line has D. That character
// decides what is counted, so neither header adds to ReceivedCount.
const std::string Item = "\"i\",\"SCRT\",\"CLSC\",\"CLAS\",\"MEM1\"";
std::string Title()
{
    return "\"T\",\"" + S("シークレット") + "\",\"" + S("分類コード") + "\",\"" + S("分類名") + "\",\"" + S("メモ内容")
        + "\"";
}

// "日" (0x93 0xFA) and "月" (0x8C 0x8E) end in bytes that could also start a character.
std::vector<std::string> Lines()
{
    // The 0x1F inside the first text is not one of the control bytes the receive removes, which
    // are 0x1E, 0x0C and the carriage return.
    return {OrganizerSim::DataLine("*", "あ", "仕事", "会議\x1f三時"), OrganizerSim::DataLine(" ", "い", "日月", "日"),
            OrganizerSim::DataLine(" ", "０", "x", "月")};
}

// Lines end in CR LF here even when the stream carried bare line feeds, and the end byte is not
// part of the file.
std::string ExpectedFile()
{
    std::string s = Item + "\r\n" + Title() + "\r\n";
    for (const auto& l : Lines()) {
        s += l + "\r\n";
    }
    return s;
}

// Every chunking of the same stream gives the same file, count and end.
struct Chunking
{
    const char* Name;
    // The pieces joined together must give back the whole stream, otherwise a differing file would
    // say nothing about the reassembly.
    std::function<std::vector<std::string>(const std::string&)> Cut;
};

// The cancel flag moved here from the store: a fresh link is idle and not cancelled.
TEST(LinkSessionStart, IdleAndNotCancelled)
{
    // Nothing is assigned before the checks, so these are the defaults. A descriptor of -1 means
    // that no receive file is open.
    const LinkSession link;
    EXPECT_EQ(link.LinkState, LinkIdle);
    EXPECT_EQ(link.CancelFlag, 0);
    EXPECT_EQ(link.ReceivedCount, 0);
    EXPECT_EQ(link.LinkReceiveFd, -1);
    EXPECT_EQ(link.PortNumber, 2);
    EXPECT_EQ(link.PortSpeed, "9600");
    EXPECT_EQ(link.PortHandshaking, 2);
}

TEST_F(LinkStreamTest, EveryChunkingGivesTheSameFile)
{
    const std::string crlf = OrganizerSim::Stream(Lines());
    const std::string lf = OrganizerSim::Stream(Lines(), true);
    const std::vector<Chunking> cuts = {
        {"whole", [](const std::string& s) { return std::vector<std::string> {s}; }},
        {"byte by byte",
         [](const std::string& s) {
             std::vector<std::string> v;
             for (char c : s) {
                 v.emplace_back(1, c);
             }
             return v;
         }},
        {"sevens", [](const std::string& s) { return OrganizerSim::Chop(s, std::vector<std::size_t>(200, 7)); }},
        {"end byte alone",
         [](const std::string& s) {
             return std::vector<std::string> {s.substr(0, s.size() - 1), s.substr(s.size() - 1)};
         }},
        {"line over three chunks",
         [](const std::string& s) {
             // The first cut falls right after the first "D" and the second nine bytes later, so
             // the middle chunk holds neither the start nor the end of its line.
             const std::size_t a = s.find("\"D\"") + 3, b = a + 9;
             return std::vector<std::string> {s.substr(0, a), s.substr(a, b - a), s.substr(b)};
         }},
        {"split inside 日",
         [](const std::string& s) {
             // One byte past the start of the character, so the first chunk ends in the lone lead
             // byte 0x93 and the next begins with 0xFA.
             const std::size_t p = s.find(S("日")) + 1;
             return std::vector<std::string> {s.substr(0, p), s.substr(p)};
         }},
        {"cut right after 日 and after 月",
         [](const std::string& s) {
             // The first 日 stands in the name 日月, so the chunks end in 0xFA and then in 0x8E, with
             // the middle one just the two bytes of 月. Judged by its last byte alone, each chunk
             // would seem to end in half a character; only walking the characters from the start
             // shows that it is complete.
             const std::size_t p = s.find(S("日")) + 2;
             const std::size_t q = s.find(S("月"), p) + 2;
             return std::vector<std::string> {s.substr(0, p), s.substr(p, q - p), s.substr(q)};
         }},
    };
    // Looping over pointers lets the trace tell the two streams apart by address.
    for (const std::string* stream : {&crlf, &lf}) {
        for (const auto& cut : cuts) {
            SCOPED_TRACE(std::string(cut.Name) + (stream == &lf ? " (LF)" : " (CR LF)"));
            shown.clear();
            const std::string file = Receive(cut.Cut(*stream));
            EXPECT_EQ(file, ExpectedFile());
            EXPECT_EQ(link.ReceivedCount, 3);
            EXPECT_EQ(link.LinkState, LinkIdle);
            // Both buffers must be empty after the end byte, and the next turn of this loop
            // depends on it, since Receive does not clear them.
            EXPECT_TRUE(link.LinkLine.empty());
            EXPECT_TRUE(link.LinkCarry.empty());
            EXPECT_EQ(shown, (std::vector<std::string> {" 1", " 2", " 3"}));
        }
    }
}

TEST_F(LinkStreamTest, NoiseBytesVanishAndEmptyLinesAreNotWritten)
{
    std::string s = OrganizerSim::Stream(Lines());
    // The noise goes between the quote and the D, so the line is counted only if these bytes are
    // removed before its second character is looked at.
    s.insert(s.find("\"D\"") + 1, "\x1E\x0C");
    s.insert(0, "\x0C\r\n\n");
    // Inserted just before the final end byte. After the noise is removed only empty lines remain
    // there, so the end byte still stands alone on its line.
    s.insert(s.size() - 1, "\x1E\n\r\n");
    EXPECT_EQ(Receive(OrganizerSim::Chop(s, {5, 40, 3})), ExpectedFile());
    EXPECT_EQ(link.ReceivedCount, 3);
    EXPECT_EQ(link.LinkState, LinkIdle);
}

TEST_F(LinkStreamTest, QuoteInsideAFieldBecomesAnApostrophe)
{
    // The quotes inside a"b""c touch no comma and are not at either end of the line, so each
    // becomes an apostrophe, giving a'b''c. The quotes around the fields touch a comma or the
    // line's edge and stay.
    const std::string line = "\"D\",\"*\",\"" + S("あ") + "\",\"" + S("仕事") + "\",\"a\"b\"\"c\"";
    const std::string want = "\"D\",\"*\",\"" + S("あ") + "\",\"" + S("仕事") + "\",\"a'b''c\"";
    EXPECT_EQ(Receive({line + "\r\n", "\x1A"}), want + "\r\n");
    EXPECT_EQ(link.LinkState, LinkIdle);
}

// A quote or a comma after a lead byte is a character of its own, so the quote
// is cleaned as anywhere else and never ends the text field early.
TEST_F(LinkStreamTest, QuoteAfterALeadByteIsCleanedLikeAnyOther)
{
    const std::string head = "\"D\",\" \",\"" + S("あ") + "\",\"" + S("仕事") + "\",";
    struct Case
    {
        std::string Text; // as the organizer sends it, between the field's quotes
        std::string Written;
    };
    // In the first case the quote stands between 0x81 and B; neither is a comma, so it changes. In
    // the fourth, 0xE0 does not absorb the comma, so the quote after that comma stays as it is.
    const Case cases[] = {
        {"A\x81\"B,C", "A\x81'B,C"},
        {"A\x81\"B", "A\x81'B"},
        {"\xFC\"\x9F\"x", "\xFC'\x9F'x"},
        {"A\xE0,\"B", "A\xE0,\"B"}, // a quote after a comma opens a field, as after any comma
        {S("日") + "\"" + S("月"), S("日") + "'" + S("月")}, // a whole character before the quote
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Written);
        EXPECT_EQ(Receive({Item + "\r\n" + head + "\"" + c.Text + "\"\r\n", "\x1A"}),
                  Item + "\r\n" + head + "\"" + c.Written + "\"\r\n");
        EXPECT_EQ(link.ReceivedCount, 1);
        EXPECT_EQ(link.LinkState, LinkIdle);
    }
    // The second character of a line after a lone lead byte is the byte after it.
    Receive({"\x81\"D\r\n\x81"
             "D\r\n",
             "\x1A"});
    // In the first line the second character is the quote. In the second, 0x81 and D join into one
    // two-byte character, so D is not a character of its own. The literal is split before that D
    // because a hex escape would otherwise swallow it as another digit.
    EXPECT_EQ(link.ReceivedCount, 0);
}

TEST_F(LinkStreamTest, HeaderLinesAreNotCounted)
{
    // There is no end byte in this stream, so the link must still be receiving when the chunks run
    // out.
    Receive({Item + "\r\n" + Title() + "\r\n"});
    EXPECT_EQ(link.ReceivedCount, 0);
    EXPECT_EQ(link.LinkState, LinkReceiving);
    EXPECT_TRUE(shown.empty());
}

TEST_F(LinkStreamTest, EndByteGluedToAnUnterminatedLineDoesNotEnd)
{
    const std::string line = OrganizerSim::DataLine(" ", "あ", "a", "b");
    const std::string file = Receive({Item + "\r\n" + line + "\x1A"});
    // The line never got its line feed, so it is not written. It stays in LinkLine with the end
    // byte as its last character, because an end byte counts only on a line of its own.
    EXPECT_EQ(file, Item + "\r\n");
    EXPECT_EQ(link.LinkState, LinkReceiving);
    EXPECT_EQ(link.LinkLine, line + "\x1A");
}

TEST_F(LinkStreamTest, ChunksOutsideAReceiveAreDropped)
{
    // The chunk holds a full line and an end byte, so handling it by mistake would show up in the
    // buffers or in the state.
    link.LinkState = LinkSendingAll;
    ReceiveChunk(link, Item + "\r\n\x1A");
    EXPECT_TRUE(link.LinkLine.empty());
    EXPECT_TRUE(link.LinkCarry.empty());
    EXPECT_EQ(link.LinkState, LinkSendingAll);
}

TEST_F(LinkStreamTest, LoneLeadByteWaitsInCarry)
{
    link.LinkState = LinkReceiving;
    ReceiveChunk(link, "ab" + S("日").substr(0, 1));
    EXPECT_EQ(link.LinkCarry, S("日").substr(0, 1));
    EXPECT_EQ(link.LinkLine, "ab");
    // The carried 0x93 goes in front of the new bytes, so 0xFA completes 日 and the following 月 is
    // read from its proper first byte.
    ReceiveChunk(link, S("日").substr(1) + S("月"));
    EXPECT_TRUE(link.LinkCarry.empty());
    EXPECT_EQ(link.LinkLine, "ab" + S("日月"));
}

// Two links in one program each keep their own partial line, count and file:
// chunks fed to them in turn give each the file it would have alone.
TEST_F(LinkStreamTest, TwoSessionsKeepTheirOwnState)
{
    LinkSession other;
    std::vector<std::string> otherShown;
    other.Progress = [&otherShown](const std::string& c) { otherShown.push_back(c); };
    std::string error;
    const std::string path = dir.File("ReadData.$$$");
    const std::string otherPath = dir.File("other.$$$");
    ASSERT_TRUE(OpenReceiveFile(link, path, error)) << error;
    ASSERT_TRUE(OpenReceiveFile(other, otherPath, error)) << error;
    link.LinkState = LinkReceiving;
    other.LinkState = LinkReceiving;
    // Sevens against fives cut the two streams at different places, so one link is often in the
    // middle of a line when the other is fed. Any buffer shared between the sessions would mix
    // their bytes.
    const std::vector<std::string> mine
        = OrganizerSim::Chop(OrganizerSim::Stream(Lines()), std::vector<std::size_t>(200, 7));
    const std::string one = OrganizerSim::DataLine(" ", "か", "買い物", "パン");
    const std::vector<std::string> theirs
        = OrganizerSim::Chop(OrganizerSim::Stream({one}), std::vector<std::size_t>(200, 5));
    // Runs to the longer list, so that both streams reach their end byte.
    for (std::size_t i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
        if (i < mine.size()) {
            ReceiveChunk(link, mine[i]);
        }
        if (i < theirs.size()) {
            ReceiveChunk(other, theirs[i]);
        }
    }
    CloseReceiveFile(link);
    CloseReceiveFile(other);
    EXPECT_EQ(TestSupport::ReadBytes(path), ExpectedFile());
    EXPECT_EQ(TestSupport::ReadBytes(otherPath), Item + "\r\n" + Title() + "\r\n" + one + "\r\n");
    EXPECT_EQ(link.ReceivedCount, 3);
    EXPECT_EQ(other.ReceivedCount, 1);
    EXPECT_EQ(shown, (std::vector<std::string> {" 1", " 2", " 3"}));
    EXPECT_EQ(otherShown, std::vector<std::string> {" 1"});
    EXPECT_EQ(link.LinkState, LinkIdle);
    EXPECT_EQ(other.LinkState, LinkIdle);
}

namespace {

// The receive rules written out plainly, one byte and one line at a time.
struct ReceiveModel
{
    // Carry holds a lone lead byte until its second byte arrives, Line the text since the last
    // line feed, and File what should be on disk.
    std::string Carry, Line, File;
    int Count = 0;
    bool Ended = false;

    // Works on whole characters, so a second byte is never taken for a quote or comma. The first
    // and last characters are never changed, since the field quotes at the line's edges belong
    // there.
    static std::string QuotesCleaned(const std::string& line)
    {
        std::vector<std::string> chars;
        for (std::size_t i = 0; i < line.size(); i += Sjis::CharLen(line, i)) {
            chars.push_back(line.substr(i, Sjis::CharLen(line, i)));
        }
        std::string out;
        for (std::size_t k = 0; k < chars.size(); ++k) {
            // Written as k + 1 < size rather than k < size - 1, so the unsigned size never has 1
            // taken from it.
            const bool inside = k > 0 && k + 1 < chars.size();
            // Neighbours are read from the untouched characters and not from the output, so in
            // a""b both quotes see no comma and both change.
            out += inside && chars[k] == "\"" && chars[k - 1] != "," && chars[k + 1] != "," ? "'" : chars[k];
        }
        return out;
    }

    void Chunk(const std::string& data)
    {
        // Everything after the end is ignored, even whole lines in later chunks.
        if (Ended) {
            return;
        }
        std::string raw = Carry + data;
        Carry.clear();
        // The carry is joined on before this test, since the byte that was left over may now be
        // half of a complete character. It also comes before the noise is removed, so a lead byte
        // followed by noise is not held back.
        if (Sjis::EndsWithLoneLead(raw)) {
            Carry = raw.substr(raw.size() - 1);
            raw.pop_back();
        }
        std::string clean;
        for (char c : raw) {
            if (c != '\x1E' && c != '\x0C' && c != '\r') {
                clean += c;
            }
        }
        for (char c : clean) {
            if (c != '\n') {
                Line += c;
                continue;
            }
            // An empty line is neither written nor counted, but a line holding nothing except an
            // end byte and followed by a line feed is written like any other.
            if (!Line.empty()) {
                const std::string l = QuotesCleaned(Line);
                File += l + "\r\n";
                // Mid counts characters from 1, so this looks at the second one, the letter after
                // the opening quote.
                Count += Sjis::Mid(l, 2, 1) == "D" ? 1 : 0;
            }
            Line.clear();
        }
        // The end byte must close the chunk and be alone on its line. A chunk "x\n\x1a" ends the
        // receive, while "x\x1a" or "\x1a\n" does not. The emptiness test comes first because
        // back() on an empty string is undefined.
        if (!clean.empty() && clean.back() == '\x1A' && Line == "\x1A") {
            Ended = true;
            Line.clear();
        }
    }
};

// Bytes that matter to the rules: quotes, commas, line ends, noise, the end
// byte, lead bytes, and bytes that are a quote, comma or lead as second bytes.
std::string RandomStream(std::mt19937& rng)
{
    // The quote, comma, line feed and D appear twice to be drawn twice as often. The literal is
    // split so that \x1a does not take the D as a further hex digit, and the length 14 covers both
    // halves.
    static const std::string alphabet = std::string("\"\",,\n\n\r\x1e\x0c\x1a"
                                                    "DDa ",
                                                    14)
        + "\x82\x93\xe0\xfc\x81\x9f\xa0\xb1\x40\xfa\x8e\x2f";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    // Zero is a possible length, so a part may add nothing to the stream.
    std::uniform_int_distribution<std::size_t> length(0, 200);
    std::string s(length(rng), ' ');
    for (char& c : s) {
        c = alphabet[pick(rng)];
    }
    return s;
}

} // namespace

TEST_F(LinkStreamTest, RandomStreamsCutAnywhereGiveTheFileOfThePlainRules)
{
    // The fixed seed makes a failing round come back on the next run, and the trace below names
    // the round.
    std::mt19937 rng(20240615);
    // A cut of zero gives an empty chunk, which has to pass without any effect; the loop then
    // simply draws again.
    std::uniform_int_distribution<std::size_t> cutLength(0, 24);
    for (int round = 0; round < 3000; ++round) {
        std::string stream;
        // Counts down to zero inclusive, giving one to four parts. About a third of them are
        // followed by an end mark, so an end may fall in the middle of a stream with more bytes
        // behind it.
        for (int part = rng() % 4; part >= 0; --part) {
            stream += RandomStream(rng) + (rng() % 3 == 0 ? "\n\x1a" : "");
        }
        std::vector<std::string> chunks;
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t n = std::min(cutLength(rng), stream.size() - at);
            chunks.push_back(stream.substr(at, n));
            at += n;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        ReceiveModel model;
        std::string error;
        const std::string path = dir.File("ReadData.$$$");
        ASSERT_TRUE(OpenReceiveFile(link, path, error)) << error;
        link.LinkState = LinkReceiving;
        link.ReceivedCount = 0;
        // A random stream may stop in the middle of a line or a character. Left in place, those
        // bytes would be put in front of the next round's first chunk, while the model starts
        // empty.
        link.LinkCarry.clear();
        link.LinkLine.clear();
        for (const std::string& c : chunks) {
            // The model gets the same chunks, not the joined stream, because the end rule depends
            // on the cuts: an end byte alone on its line ends the receive when it closes a chunk,
            // but not when more text follows in the same chunk.
            model.Chunk(c);
            ReceiveChunk(link, c);
            // Compared after each chunk, so a failure points at the first chunk where the two part
            // ways.
            ASSERT_EQ(link.LinkState == LinkIdle, model.Ended);
            ASSERT_EQ(link.LinkCarry, model.Carry);
            ASSERT_EQ(link.LinkLine, model.Line);
        }
        CloseReceiveFile(link);
        ASSERT_EQ(TestSupport::ReadBytes(path), model.File);
        ASSERT_EQ(link.ReceivedCount, model.Count);
    }
}

TEST_F(LinkStreamTest, ApplyPortSettingsHandsOverTheLinkSettings)
{
    link.PortNumber = 3;
    link.PortSpeed = "4800";
    link.PortHandshaking = 1;
    EXPECT_TRUE(ApplyPortSettings(link));
    EXPECT_EQ(port.Port, 3);
    // The speed is put in front of a fixed remainder, so a session chooses only the speed, the
    // port number and the handshaking.
    EXPECT_EQ(port.Settings, "4800,n,8,1");
    EXPECT_EQ(port.Handshake, 1);
    // A refusal by the port and a missing port both come back as false.
    port.RefuseSettings = true;
    EXPECT_FALSE(ApplyPortSettings(link));
    link.Port = nullptr;
    EXPECT_FALSE(ApplyPortSettings(link));
    link.PortNumber = 2;
    link.PortSpeed = "9600";
    link.PortHandshaking = 2;
}

TEST_F(LinkStreamTest, StreamOf2600BytesGoesOutAs1024_1024_552)
{
    link.LinkState = LinkSendingAll;
    // 2599 bytes and the end byte make 2600, which is 1024 + 1024 + 552. The pieces of 100 do not
    // line up with the blocks, so a block has to be cut out of the middle of a piece.
    const std::string body(2599, 'x');
    for (std::size_t p = 0; p < body.size(); p += 100) {
        SendBuffered(link, body.substr(p, 100));
    }
    ASSERT_EQ(port.Blocks.size(), 2u); // the rest waits for the end byte
    // LinkCarry holds the unsent rest while sending, here 551 bytes, just as it holds a lone lead
    // byte while receiving.
    EXPECT_EQ(link.LinkCarry.size(), 2599u - 2048u);
    SendBuffered(link, "\x1A");
    ASSERT_EQ(port.Blocks.size(), 3u);
    EXPECT_EQ(port.Blocks[0].size(), 1024u);
    EXPECT_EQ(port.Blocks[1].size(), 1024u);
    EXPECT_EQ(port.Blocks[2].size(), 552u);
    EXPECT_EQ(port.All(), body + "\x1A");
}

TEST_F(LinkStreamTest, ExactlyOneBufferWaitsUntilMoreComes)
{
    link.LinkState = LinkSendingAll;
    SendBuffered(link, std::string(1024, 'y'));
    // A full buffer is not yet sent; it takes one byte more than 1024, or the end byte, to push it
    // out.
    EXPECT_TRUE(port.Blocks.empty());
    SendBuffered(link, "\x1A");
    ASSERT_EQ(port.Blocks.size(), 2u);
    EXPECT_EQ(port.Blocks[0], std::string(1024, 'y'));
    EXPECT_EQ(port.Blocks[1], "\x1A");
}

TEST_F(LinkStreamTest, SendAllIncludesHiddenSecretsAndHidesThemAgain)
{
    // Added out of code order, so the expected stream below shows that the send follows the index
    // and not the slots.
    AddMemo(" ", "い", "私用", "買い物");
    AddMemo("*", "あ", "仕事", "秘密");
    AddMemo(" ", "あ", "仕事", "会議");
    Store.RebuildIndex();
    ASSERT_EQ(Store.VisibleCount, 2);
    link.LinkState = LinkSendingAll;
    SendData(link, Store);
    // The two あ memos in slots 1 and 2 come before the い memo in slot 0. MemoDataLine takes slots,
    // so the hidden memo can be named here although it is not in the visible index.
    const std::string want = MemoItemLine() + MemoTitleLine() + MemoDataLine(Store, 1) + MemoDataLine(Store, 2)
        + MemoDataLine(Store, 0) + "\x1A";
    EXPECT_EQ(port.All(), want);
    EXPECT_FALSE(Store.SecretShown);
    EXPECT_EQ(Store.VisibleCount, 2);
    EXPECT_EQ(shown, (std::vector<std::string> {" 1", " 2", " 3"}));
}

TEST_F(LinkStreamTest, SendSelectedSendsTheListedPositionsOnly)
{
    AddMemo(" ", "あ", "a", "one");
    AddMemo("*", "あ", "a", "secret");
    AddMemo(" ", "い", "b", "two");
    AddMemo(" ", "う", "c", "three");
    Store.RebuildIndex(); // visible: slots 0, 2, 3
    // Element 0 is the number of entries that follow. The entries are positions in the visible
    // list counted from 0: with slots 0, 2 and 3 visible, position 2 is slot 3 and position 0 is
    // slot 0. They go out in the order listed.
    link.SendSelection[0] = 2;
    link.SendSelection[1] = 2;
    link.SendSelection[2] = 0;
    link.LinkState = LinkSendingSelected;
    SendData(link, Store);
    EXPECT_EQ(port.All(), MemoItemLine() + MemoTitleLine() + MemoDataLine(Store, 3) + MemoDataLine(Store, 0) + "\x1A");
    // Position 2 taken as a slot would be the memo two, and position 1 taken as a slot the secret
    // one; the visible list keeps the secret out.
    EXPECT_EQ(port.All().find(S("secret")), std::string::npos);
    EXPECT_EQ(shown, (std::vector<std::string> {" 1", " 2"}));
}

TEST_F(LinkStreamTest, NothingSelectedSendsTheHeadersAndTheEndByte)
{
    AddMemo(" ", "あ", "a", "one");
    Store.RebuildIndex();
    link.SendSelection[0] = 0;
    link.LinkState = LinkSendingSelected;
    SendData(link, Store);
    EXPECT_EQ(port.All(), MemoItemLine() + MemoTitleLine() + "\x1A");
}

TEST_F(LinkStreamTest, CancelStopsAfterTheCurrentBlockAndStillEndsTheStream)
{
    for (int i = 0; i < 60; ++i) {
        // Every third memo, from the first on, is secret: 20 of the 60, which leaves the 40
        // visible ones checked at the end.
        AddMemo(i % 3 ? " " : "*", "あ", "仕事", "ずいぶん長いメモの本文です。ずいぶん長いメモの本文です。");
    }
    Store.RebuildIndex();
    stuck = true; // the organizer never takes the bytes
    onTurn = [this] {
        // Only the state is changed, as a cancel would do it; the send has to notice this after
        // its wait and stop by itself.
        if (turns == 3) {
            link.LinkState = LinkIdle; // "中止"
        }
    };
    link.LinkState = LinkSendingAll;
    SendData(link, Store);
    EXPECT_EQ(link.LinkState, LinkIdle);
    // At least the block that got stuck and a last one that carries the end byte, which is sent
    // even after a cancel.
    ASSERT_GE(port.Blocks.size(), 2u);
    EXPECT_EQ(port.Blocks[0].size(), 1024u);
    EXPECT_EQ(port.All().back(), '\x1A');
    // The 60 lines differ only in their secret mark, so this is the size of all the data without
    // headers. A shorter stream shows that the rest was skipped.
    EXPECT_LT(port.All().size(), 60u * MemoDataLine(Store, 0).size());
    EXPECT_FALSE(Store.SecretShown);
    EXPECT_EQ(Store.VisibleCount, 40);
    EXPECT_TRUE(Platform::RecordedMessages().empty());
}

TEST_F(LinkStreamTest, FailingWriteEndsTheSendWithOneMessage)
{
    for (int i = 0; i < 60; ++i) {
        AddMemo("*", "あ", "仕事", "ずいぶん長いメモの本文です。ずいぶん長いメモの本文です。");
    }
    Store.RebuildIndex();
    // The first write succeeds and the second fails. One recorded block and one failed write then
    // show that nothing more is tried, not even the end byte.
    port.FailAtWrite = 2;
    link.LinkState = LinkSendingAll;
    SendData(link, Store);
    EXPECT_EQ(link.LinkState, LinkIdle);
    EXPECT_TRUE(link.LinkWriteFailed);
    EXPECT_EQ(port.Blocks.size(), 1u);
    EXPECT_EQ(port.FailedWrites, 1);
    const auto& msgs = Platform::RecordedMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].Text, "COM9 に書き込めません: 試験");
    // Only the bits under the mask are compared, so the choice of buttons does not matter.
    EXPECT_EQ(msgs[0].Flags & 0x70, Platform::vbExclamation);
    EXPECT_FALSE(Store.SecretShown);
    EXPECT_EQ(Store.VisibleCount, 0);

    // The next send starts afresh.
    port.FailAtWrite = 0;
    // LinkWriteFailed is still true from the failed send and must not stop this one. Clearing the
    // blocks leaves only the second stream in All().
    port.Blocks.clear();
    link.LinkState = LinkSendingSelected;
    link.SendSelection[0] = 0;
    SendData(link, Store);
    EXPECT_EQ(port.All(), MemoItemLine() + MemoTitleLine() + "\x1A");
}

TEST_F(LinkStreamTest, NoPortMeansOneMessage)
{
    link.Port = nullptr;
    link.LinkState = LinkSendingAll;
    SendData(link, Store);
    EXPECT_EQ(link.LinkState, LinkIdle);
    EXPECT_EQ(Platform::RecordedMessages().size(), 1u);
}

TEST_F(LinkStreamTest, ReceiveFileIsPrivateAndEmptied)
{
    const std::string path = dir.File("ReadData.$$$");
    // The file starts with content and a mode that others can read, so opening must both empty it
    // and narrow its mode.
    TestSupport::WriteBytes(path, "old contents");
    ::chmod(path.c_str(), 0644);
    std::string error;
    ASSERT_TRUE(OpenReceiveFile(link, path, error)) << error;
    CloseReceiveFile(link);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    ::unlink(path.c_str());
    // The same path again, now without a file, to check the mode of a newly created one.
    ASSERT_TRUE(OpenReceiveFile(link, path, error)) << error;
    CloseReceiveFile(link);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LinkStreamTest, ReceiveFileRefusesLinksAndSpecialFiles)
{
    const std::string path = dir.File("ReadData.$$$");
    const std::string target = dir.File("victim");
    TestSupport::WriteBytes(target, "keep me");
    // Following the symbolic link would empty the target, so its bytes are read back after the
    // refusal.
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    std::string error;
    EXPECT_FALSE(OpenReceiveFile(link, path, error));
    EXPECT_NE(error.find("ReadData.$$$"), std::string::npos);
    EXPECT_EQ(TestSupport::ReadBytes(target), "keep me");
    EXPECT_EQ(link.LinkReceiveFd, -1);

    const std::string dangling = dir.File("dangling");
    ::unlink(path.c_str());
    // Here the link points at nothing. An open that creates files and follows links would make the
    // target, so its absence is checked as well.
    ASSERT_EQ(::symlink(dangling.c_str(), path.c_str()), 0);
    EXPECT_FALSE(OpenReceiveFile(link, path, error));
    EXPECT_FALSE(TestSupport::FileExists(dangling));

    // A second name of another file: emptying it would empty that file.
    ::unlink(path.c_str());
    // The global qualifier is needed because the fixture's session is also called link. A hard
    // link is an ordinary file to open, so refusing symbolic links does not cover this case.
    ASSERT_EQ(::link(target.c_str(), path.c_str()), 0);
    EXPECT_FALSE(OpenReceiveFile(link, path, error));
    EXPECT_NE(error.find("ReadData.$$$"), std::string::npos);
    EXPECT_EQ(TestSupport::ReadBytes(target), "keep me");
    EXPECT_EQ(link.LinkReceiveFd, -1);

    ::unlink(path.c_str());
    // Opening a pipe for writing normally waits until a reader appears, and with none here the
    // test would hang.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(OpenReceiveFile(link, path, error)); // and does not block
    ::unlink(path.c_str());
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_FALSE(OpenReceiveFile(link, path, error));
    EXPECT_FALSE(error.empty());
}

// The received memos, secret ones included, never go into a file another user
// owns, however open its mode (left where the folder lets others write).
TEST_F(LinkStreamTest, ReceiveFileOfAnotherUserIsRefused)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    const std::string path = dir.File("ReadData.$$$");
    TestSupport::WriteBytes(path, "theirs");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    // Root may write to any file and the mode lets everyone write, so permissions alone would not
    // stop the open; the refusal has to come from comparing the owner.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    std::string error;
    EXPECT_FALSE(OpenReceiveFile(link, path, error));
    EXPECT_EQ(error, "受信ファイル \"" + path + "\" はほかのユーザーのファイルのため受信できません");
    EXPECT_EQ(TestSupport::ReadBytes(path), "theirs");
    EXPECT_EQ(link.LinkReceiveFd, -1);
}

TEST_F(LinkStreamTest, ReceiveWithoutAFileStillFindsTheEnd)
{
    // No file is opened, so the descriptor is still -1. Lines are still split and counted and the
    // end byte still returns the link to idle.
    link.LinkState = LinkReceiving;
    ReceiveChunk(link, OrganizerSim::Stream(Lines()));
    EXPECT_EQ(link.LinkState, LinkIdle);
    EXPECT_EQ(link.ReceivedCount, 3);
}

} // namespace
