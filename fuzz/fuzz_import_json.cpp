// The JSON import on arbitrary file bytes: the store's invariants, the cuts,
// nothing added after a refusal, and an import of its own export giving the
// same memos back.

#include "fuzz_support.h"

#include "commands/export.h"
#include "import/jsonimport.h"

namespace {

// The store is a local static, built at first use and kept for later runs, so each run has to
// reset it with Setup and Prefill before it counts on the contents.
MemoStore& TheStore()
{
    static MemoStore store;
    return store;
}

MemoStore& SecondStore()
{
    static MemoStore store;
    return store;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoStore& store = TheStore();
    Fuzz::Input in(data, size);
    const uint8_t how = in.Byte();
    Fuzz::Setup(store);
    // The low four bits of how pick the fill, the high four the variant: 0x28 gives 300 slots,
    // with every seventh one from slot 3 deleted.
    Fuzz::Prefill(store, Fuzz::FillFor(how), how >> 4);
    const std::string file = Fuzz::ScratchFile("import.json");
    Fuzz::WriteFile(file, in.Rest());

    const Fuzz::Snapshot before(store);
    const ImportResult result = ImportJsonFile(store, file);
    Fuzz::CheckIndex(store);
    FUZZ_CHECK(result.Added == store.RecordCount - before.RecordCount);
    for (int r = 0; r < before.RecordCount; ++r) {
        FUZZ_CHECK(Fuzz::SameRecord(before.Records[r], store.Record[r]));
    }
    if (result.FileError) {
        FUZZ_CHECK(result.Added == 0);
    }
    for (int r = before.RecordCount; r < store.RecordCount; ++r) {
        const MemoRecord& m = store.Record[r];
        FUZZ_CHECK(m.Tag == "D" && (m.Secret == " " || m.Secret == "*"));
        FUZZ_CHECK(store.IsCategoryCode(m.CategoryCode) || m.CategoryCode == Sjis::SJ("　"));
        FUZZ_CHECK(m.CategoryName.size() <= 20 && m.Text.size() <= MemoTextLimit);
        FUZZ_CHECK(m.CategoryName.find('"') == std::string::npos && m.Text.find('"') == std::string::npos);
        // The limits above count bytes, so a cut could fall inside a two-byte character; neither
        // field may end in half of one.
        FUZZ_CHECK(!Sjis::EndsWithLoneLead(m.CategoryName) && !Sjis::EndsWithLoneLead(m.Text));
    }
    Fuzz::CheckCategoryTable(store);

    // What was imported, exported and imported again, is the same memos.
    if (!result.FileError && before.RecordCount == 0 && !result.StoreFull) {
        // An even variant left secret memos hidden. Showing them and rebuilding the index brings
        // them into VisibleCount, so the count and the loop below cover them too.
        store.SecretShown = true;
        store.RebuildIndex();
        MemoStore& again = SecondStore();
        Fuzz::Setup(again);
        Fuzz::Prefill(again, 0, 0);
        Fuzz::WriteFile(file, Commands::ExportMemos(store, Commands::ExportFormat::Json));
        const ImportResult second = ImportJsonFile(again, file);
        FUZZ_CHECK(!second.FileError && second.Added == store.VisibleCount);
        for (int p = 0; p < store.VisibleCount; ++p) {
            // The second store started empty, so its slot p must hold the memo at index position p
            // here, which need not be slot p of this store.
            const MemoRecord& a = store.Record[store.VisibleIndex[p]];
            const MemoRecord& b = again.Record[p];
            FUZZ_CHECK(a.CategoryCode == b.CategoryCode && a.CategoryName == b.CategoryName && a.Secret == b.Secret);
        }
    }
    Platform::StopRecording();
    return 0;
}
