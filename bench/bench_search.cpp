// The search dialog's scan of a full store (300 memos) for a string no memo
// holds, run as the user runs it: the main window shown offscreen, the dialog
// started with "次検索", its yields and repaints included, until "not found".
// Beside it a byte search (memmem) of the same stored texts.

#include "fullstore.h"

#include "platform/messagebox.h"
#include "store/layout.h"
#include "store/memostore.h"
#include "tests/support/messagebox.h"
#include "text/sjistext.h"
#include "ui/formmain.h"
#include "ui/formsear.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

const char* const Absent = "見つからない語";

struct Window
{
    std::unique_ptr<QApplication> App;
    std::unique_ptr<Bench::FullFile> Place; // the current folder, for palnote.ini
    LayoutScale Scale; // outlives the window, which keeps it
    std::unique_ptr<FormMain> Main;

    Window()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_search";
        static char* argv[] = {name, nullptr};
        App = std::make_unique<QApplication>(argc, argv);
        Place = std::make_unique<Bench::FullFile>();
        QDir::setCurrent(QString::fromStdString(Place->Dir));
        Bench::FillFullStore(Store);
        Platform::StartRecording();
        Main = std::make_unique<FormMain>(Scale);
        Main->show();
        QApplication::processEvents();
    }
    ~Window()
    {
        Main->Dirty = false;
        Main.reset();
        Platform::StopRecording();
    }
};

Window& TheWindow()
{
    static Window window;
    return window;
}

void BM_SearchScan(benchmark::State& state)
{
    Window& w = TheWindow();
    const QString pattern = QString::fromUtf8(Absent);
    for (auto _ : state) {
        state.PauseTiming();
        Platform::StartRecording(); // the "not found" box of the last round is answered and forgotten
        FormSearch dialog(w.Main.get());
        dialog.Text1->setText(pattern);
        state.ResumeTiming();
        dialog.CmdOk_Click();
        state.PauseTiming();
        dialog.CmdCancel_Click();
        state.ResumeTiming();
    }
}

void BM_SearchScan_RawByteSearch(benchmark::State& state)
{
    TheWindow();
    const std::string pattern = Sjis::SJ(Absent);
    for (auto _ : state) {
        int found = 0;
        for (int p = 0; p < Store.VisibleCount; ++p) {
            const std::string& text = Store.Record[Store.VisibleIndex[p]].Text;
            found += ::memmem(text.data(), text.size(), pattern.data(), pattern.size()) != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
}

} // namespace

BENCHMARK(BM_SearchScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchScan_RawByteSearch);
