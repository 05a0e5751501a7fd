// LoadMemoFile on arbitrary bytes, appended to stores of varying fill; what
// loads must survive a save and a reload unchanged.

#include "fuzz_support.h"

#include "formats/memofile.h"

namespace {

// Both stores outlive a run, and Setup does not empty them, so Prefill or Clear has to do it each
// time.
MemoStore store;
MemoStore reloaded;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Input in(data, size);
    const uint8_t how = in.Byte();
    Fuzz::Setup(store);
    Fuzz::Prefill(store, Fuzz::FillFor(how), how >> 4);
    Fuzz::CheckIndex(store);
    const std::string file = Fuzz::ScratchFile("memo.txt");
    Fuzz::WriteFile(file, in.Rest());

    const Fuzz::Snapshot before(store);
    const LoadResult result = LoadMemoFile(store, file);
    Fuzz::CheckIndex(store);

    // These checks come before the save, because StartRecording below begins an empty list.
    const auto& shown = Platform::RecordedMessages();
    if (result == LoadResult::Loaded) {
        FUZZ_CHECK(shown.empty());
    } else {
        FUZZ_CHECK(shown.size() == 1);
        // Searching backwards from position 0 is a starts-with test: more text may follow the
        // message of the result.
        FUZZ_CHECK(shown[0].Text.rfind(LoadResultMessage(result), 0) == 0);
        FUZZ_CHECK(shown[0].Flags == Platform::vbExclamation);
        // The beep goes with every message but the file error.
        FUZZ_CHECK(shown[0].Beeped == (result != LoadResult::FileError));
    }
    // With these three results nothing may have been taken in, and Same compares index and sort
    // keys as well. Any other result may have added memos, but only behind the old ones.
    if (result == LoadResult::NotMemoData || result == LoadResult::BadData || result == LoadResult::FileError) {
        FUZZ_CHECK(before.Same(store));
    } else {
        FUZZ_CHECK(store.RecordCount >= before.RecordCount);
        for (int r = 0; r < before.RecordCount; ++r) {
            FUZZ_CHECK(Fuzz::SameRecord(before.Records[r], store.Record[r]));
        }
        for (int r = before.RecordCount; r < store.RecordCount; ++r) {
            FUZZ_CHECK(store.Record[r].Tag == "D");
        }
        // TooLarge goes with a store filled to its last slot; the memos that fitted stay loaded.
        if (result == LoadResult::TooLarge) {
            FUZZ_CHECK(store.RecordCount == MaxMemos);
        }
    }
    Fuzz::CheckCategoryTable(store);

    // Save and reload: the same memos in the same order, secret ones included.
    const std::string saved = Fuzz::ScratchFile("saved.txt");
    const Fuzz::Snapshot beforeSave(store);
    Platform::StartRecording();
    FUZZ_CHECK(SaveMemoFile(store, saved));
    FUZZ_CHECK(Platform::RecordedMessages().empty());
    FUZZ_CHECK(beforeSave.Same(store));
    const std::string bytes = Fuzz::ReadFile(saved);
    FUZZ_CHECK(bytes.compare(0, MemoItemLine().size(), MemoItemLine()) == 0);

    Fuzz::Setup(reloaded);
    reloaded.Clear();
    reloaded.SecretShown = true;
    FUZZ_CHECK(LoadMemoFile(reloaded, saved) == LoadResult::Loaded);
    Fuzz::CheckIndex(reloaded);
    std::vector<int> order;
    // This changes the store, so it has to follow the beforeSave check. The index now lists all
    // live memos and skips deleted slots: ten slots with slot 3 deleted give a VisibleCount of 9,
    // and the reload must hold just as many.
    store.SecretShown = true;
    store.RebuildIndex();
    FUZZ_CHECK(reloaded.RecordCount == store.VisibleCount);
    for (int p = 0; p < store.VisibleCount; ++p) {
        const MemoRecord& a = store.Record[store.VisibleIndex[p]];
        // Memos are saved in index order, so reloaded slot p answers to VisibleIndex[p].
        const MemoRecord& b = reloaded.Record[p];
        FUZZ_CHECK(b.Tag == "D");
        // Saving and reloading turns a double quote into an apostrophe, so a"b comes back as a'b;
        // the fields must otherwise be equal.
        FUZZ_CHECK(b.Secret == Fuzz::NoQuotes(a.Secret));
        FUZZ_CHECK(b.CategoryCode == Fuzz::NoQuotes(a.CategoryCode));
        FUZZ_CHECK(b.CategoryName == Fuzz::NoQuotes(a.CategoryName));
        FUZZ_CHECK(b.Text == Fuzz::NoQuotes(a.Text));
    }
    reloaded.Clear();
    ::unlink(saved.c_str());
    Platform::StopRecording();
    return 0;
}
