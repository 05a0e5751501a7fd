// ReceiveChunk on a stream cut into chunks by the input's own first bytes; the
// receive file must not depend on where the cuts fell, and it must load.

#include "fuzz_support.h"

#include "formats/linkstream.h"
#include "formats/memofile.h"

namespace {

MemoStore store;

struct Received
{
    std::string File;
    int16_t Count = 0;
    int16_t State = LinkReceiving;
    size_t ChunksUsed = 0; // chunks fed before the end byte stopped the receive
};

Received Receive(const std::vector<std::string>& chunks, const std::string& path)
{
    LinkSession link;
    std::string error;
    FUZZ_CHECK(OpenReceiveFile(link, path, error));
    link.LinkState = LinkReceiving;
    Received got;
    for (const std::string& c : chunks) {
        if (link.LinkState != LinkReceiving) {
            break;
        }
        ReceiveChunk(link, c);
        ++got.ChunksUsed;
        // A lone lead byte is the only thing ever carried.
        FUZZ_CHECK(link.LinkCarry.size() <= 1);
    }
    CloseReceiveFile(link);
    got.File = Fuzz::ReadFile(path);
    got.Count = link.ReceivedCount;
    got.State = link.LinkState;
    return got;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Input in(data, size);
    const uint8_t how = in.Byte();
    const int cuts = in.Byte() % 16;
    std::vector<size_t> lengths;
    for (int i = 0; i < cuts; ++i) {
        lengths.push_back(in.Byte());
    }
    const std::string stream = in.Rest();
    std::vector<std::string> chunks;
    size_t pos = 0;
    for (size_t len : lengths) {
        chunks.push_back(stream.substr(pos, std::min(len, stream.size() - pos)));
        pos += chunks.back().size();
    }
    chunks.push_back(stream.substr(pos));

    const std::string path = Fuzz::ScratchFile("ReadData.$$$");
    const Received cut = Receive(chunks, path);
    const Received whole = Receive({stream}, Fuzz::ScratchFile("whole.$$$"));

    // The file holds only complete, non-empty CR LF lines without the removed bytes.
    size_t lines = 0;
    for (size_t i = 0; i < cut.File.size();) {
        const size_t end = cut.File.find("\r\n", i);
        FUZZ_CHECK(end != std::string::npos);
        FUZZ_CHECK(end > i);
        const std::string line = cut.File.substr(i, end - i);
        FUZZ_CHECK(line.find_first_of(std::string("\r\n\x1e\x0c", 4)) == std::string::npos);
        i = end + 2;
        ++lines;
    }
    FUZZ_CHECK(cut.Count >= 0 && static_cast<size_t>(cut.Count) <= lines);

    // Unless the end byte stopped the cut receive early, cutting changes nothing.
    if (cut.ChunksUsed == chunks.size()) {
        FUZZ_CHECK(cut.File == whole.File);
        FUZZ_CHECK(cut.Count == whole.Count);
        FUZZ_CHECK(cut.State == whole.State);
    }

    Fuzz::Setup(store);
    Fuzz::Prefill(store, Fuzz::FillFor(how), how >> 4);
    LoadMemoFile(store, path);
    Fuzz::CheckStore(store);
    ::unlink(path.c_str());
    Platform::StopRecording();
    return 0;
}
