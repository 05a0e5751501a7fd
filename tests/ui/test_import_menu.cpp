// The import menu commands through the real main window: the file dialog
// settings, Finish (category list, Dirty), the capacity stop, unreadable files,
// and the same memos as palnote-cli import.
#include <gtest/gtest.h>

#include "formats/memofile.h"
#include "import/importer.h"
#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "platform/uihooks.h"
#include "store/memostore.h"
#include "tests/support/dialogs.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/messagebox.h"
#include "tests/support/qt_modal.h"
#include "text/sjistext.h"
#include "ui/formdefs.h"
#include "ui/formmain.h"

#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using TestSupport::MainWindow;
using TestSupport::ReadBytes;
using TestSupport::S;
using TestSupport::WriteBytes;

namespace {

// Drives the import commands of a real main window and checks what they leave in the global Store,
// in the window and in the recorded messages. A test builds a window, scripts the file dialog's
// answer, and only then runs the command, because the dialog is answered inside that call. The
// Commands table carries what differs between the text, nif and people imports, so one loop body
// serves all three; JSON import is tested separately. Where the command line tool must agree, both
// results are saved as memo files and compared byte for byte.
std::string FixturePath(const char* name)
{
    return std::string(PALNOTE_SOURCE_DIR) + "/tests/fixtures/import/" + name;
}

// The Text and Log pairs differ in both code and name, so a command that read the other pair would
// be caught. nif and people both file under the Log pair.
const std::string Ini = "[Import]\r\nText_C=" + S("て") + "\r\nText_M=" + S("文書") + "\r\nLog_C=" + S("ろ")
    + "\r\nLog_M=" + S("会議室") + "\r\n";

struct Command
{
    const char* name;
    // A pointer to member, called as (w.get()->*c.run)(): it needs the raw FormMain pointer, which
    // is why the loops call get().
    void (FormMain::*run)();
    // The value given to palnote-cli after --kind, so that the tool reads the fixture in the same
    // format as the menu command.
    const char* cliKind;
    const char* fixture;
    const char* filter;
    const char* ext;
    const char* code; // category the memos get from Ini
    const char* catName;
};

const Command Commands[] = {
    {"text", &FormMain::Menu_TextRead_Click, "text", "memo.txt", "Text File (*.TXT)|*.TXT|All Files (*.*)|*.*|", "Txt",
     "て", "文書"},
    {"nif", &FormMain::Menu_LogRead_Click, "nif", "nif.log", "Log File (*.LOG)|*.LOG|All Files (*.*)|*.*|", "LOG", "ろ",
     "会議室"},
    {"people", &FormMain::Menu_PLogRead_Click, "people", "people.log", "Log File (*.LOG)|*.LOG|All Files (*.*)|*.*|",
     "LOG", "ろ", "会議室"},
};

// Counts the hourglass: begun and not yet ended.
struct BusyCount
{
    // The hooks are global and capture this, so only one BusyCount can count at a time and it must
    // stay where it was built. The tests declare it after the window, so it is destroyed first and
    // the window closes with the hooks already removed.
    BusyCount()
    {
        // begun only grows while depth goes up and down, so a depth of 0 together with a begun of
        // at least 1 means the hourglass was shown and every start was ended.
        Platform::SetBusyHooks([this] { ++begun, ++depth; }, [this] { --depth; });
    }
    ~BusyCount() { Platform::SetBusyHooks(nullptr, nullptr); }
    int begun = 0;
    int depth = 0;
};

// Fills the store directly, without the window. The code か is not one that Ini gives to imported
// memos. The index is rebuilt once, after the last memo is put.
void FillStore(int n)
{
    Store.Clear();
    for (int i = 0; i < n; ++i) {
        TestSupport::PutMemo({"か", "old", "old"});
    }
    Store.RebuildIndex();
}

} // namespace

TEST(ImportMenuTest, EachCommandImportsAndFinishes)
{
    for (const Command& c : Commands) {
        // A new window for each command, so Dirty, the list mode and the recorded messages of one
        // import cannot satisfy the checks of the next.
        MainWindow w(Ini);
        BusyCount busy;
        // The starting mode has to differ from the category list expected below, or that later
        // check would prove nothing.
        ASSERT_EQ(w->Lists.ListMode, ModeAllList);
        TestSupport::ScriptedFileDialog::SetNextFileName(QString::fromStdString(FixturePath(c.fixture)));
        (w.get()->*c.run)();

        const Platform::FileDialogSettings s = TestSupport::ScriptedFileDialog::LastSettings();
        EXPECT_FALSE(s.Save) << c.name;
        EXPECT_EQ(s.DialogTitle, U8("ファイルを開く")) << c.name;
        EXPECT_EQ(s.Filter, QString::fromLatin1(c.filter)) << c.name;
        EXPECT_EQ(s.FilterIndex, 1) << c.name;
        EXPECT_EQ(s.DefaultExt, QString::fromLatin1(c.ext)) << c.name;
        EXPECT_TRUE(s.HideReadOnly) << c.name;

        EXPECT_GT(Store.RecordCount, 1) << c.name;
        for (int r = 0; r < Store.RecordCount; ++r) {
            EXPECT_EQ(Store.Record[r].Tag, "D");
            EXPECT_EQ(Store.Record[r].Secret, " ");
            EXPECT_EQ(Store.Record[r].CategoryCode, S(c.code)) << c.name;
            EXPECT_EQ(Store.Record[r].CategoryName, S(c.catName)) << c.name;
        }
        // The imported memos are not secret, so none of them may be missing from the visible
        // count.
        EXPECT_EQ(Store.VisibleCount, Store.RecordCount);
        EXPECT_TRUE(w->Dirty) << c.name;
        EXPECT_EQ(w->Lists.ListMode, ModeCategoryList) << c.name;
        EXPECT_TRUE(Platform::RecordedMessages().empty()) << c.name;
        EXPECT_GE(busy.begun, 1) << c.name;
        EXPECT_EQ(busy.depth, 0) << c.name << ": the pointer is back";
    }
}

TEST(ImportMenuTest, MenuAndCliGiveTheSameMemoFile)
{
    // One memo under あ, a code that Ini does not use, so the earlier memo and the imported ones
    // stay distinguishable in the merged file.
    const std::string memoFile = TestSupport::MemoFileBytes({{"あ", "仕事", "前からのメモ"}});
    for (const Command& c : Commands) {
        // Without into, both sides start from nothing and the existing file is left unused. With
        // it, the menu side loads the file into Store first and the tool gets it through --into;
        // both must then merge alike.
        for (bool into : {false, true}) {
            MainWindow w(Ini);
            const std::string existing = w.Dir().File("memo.txt");
            WriteBytes(existing, memoFile);
            if (into) {
                ASSERT_EQ(LoadMemoFile(Store, existing), LoadResult::Loaded);
            }
            TestSupport::ScriptedFileDialog::SetNextFileName(QString::fromStdString(FixturePath(c.fixture)));
            (w.get()->*c.run)();
            const std::string menuOut = w.Dir().File("menu.txt");
            // Saved under a new name: the tool still has to read the existing file as it was
            // before the import.
            ASSERT_TRUE(SaveMemoFile(Store, menuOut));

            const std::string cliOut = w.Dir().File("cli.txt");
            std::vector<std::string> argv {PALNOTE_CLI_PATH, "import", "--kind", c.cliKind, "-o", cliOut};
            if (into) {
                argv.insert(argv.end(), {"--into", existing});
            }
            argv.push_back(FixturePath(c.fixture));
            // No category is given on the command line, although the window has the ones from Ini.
            // The tool is run in the window's folder and must arrive at the same codes and names
            // for the bytes to match.
            TestSupport::ProcessResult r = TestSupport::RunProcess(argv, std::string(), w.Dir().Path());
            // Zero also means that no character had to be replaced: a replacement makes the tool
            // exit with 1, as the JSON test expects.
            EXPECT_EQ(r.ExitCode, 0) << c.name << r.Err;
            EXPECT_EQ(ReadBytes(cliOut), ReadBytes(menuOut)) << c.name << (into ? " --into" : "");
        }
    }
}

TEST(ImportMenuTest, CancelledDialogChangesNothing)
{
    for (const Command& c : Commands) {
        MainWindow w(Ini);
        TestSupport::ScriptedFileDialog::SetNextCancel();
        (w.get()->*c.run)();
        EXPECT_EQ(Store.RecordCount, 0);
        EXPECT_FALSE(w->Dirty) << c.name;
        EXPECT_EQ(w->Lists.ListMode, ModeAllList) << c.name;
        EXPECT_TRUE(Platform::RecordedMessages().empty());
    }
}

// A file with no memos counts as a finished import, unlike a cancelled dialog or an unreadable
// file: Dirty is set and the category list is shown although the store stays empty.
TEST(ImportMenuTest, EmptyFileStillFinishes)
{
    for (const Command& c : Commands) {
        MainWindow w(Ini);
        const std::string empty = w.Dir().File("EMPTY.LOG");
        WriteBytes(empty, "");
        TestSupport::ScriptedFileDialog::SetNextFileName(QString::fromStdString(empty));
        (w.get()->*c.run)();
        EXPECT_EQ(Store.RecordCount, 0);
        EXPECT_TRUE(w->Dirty) << c.name;
        EXPECT_EQ(w->Lists.ListMode, ModeCategoryList) << c.name;
    }
}

TEST(ImportMenuTest, ImportYieldsAboutOnceAFrameNotOnceALine)
{
    std::string log;
    for (int i = 0; i < 5000; ++i) {
        log += "line " + std::to_string(i) + "\r\n";
    }
    // Several pieces of the JSON reader, each of many memos.
    std::string json = "[";
    // 300 memos are exactly what the store holds, so the capacity message does not come in. Their
    // texts alone make 270,000 characters.
    for (int i = 0; i < 300; ++i) {
        json += std::string(i ? "," : "") + R"({"code": "あ", "name": "仕事", "secret": false, "text": ")"
            + std::string(900, 'x') + "\"}\n";
    }
    json += "]";
    const struct
    {
        const char* name;
        void (FormMain::*run)();
        // A reference, not a copy: log and json must outlive the array.
        const std::string& bytes;
    } cases[] = {{"LONG.LOG", &FormMain::Menu_LogRead_Click, log}, {"LONG.json", &FormMain::Menu_JsonRead_Click, json}};
    for (const auto& c : cases) {
        MainWindow w(Ini);
        const std::string path = w.Dir().File(c.name);
        WriteBytes(path, c.bytes);
        int yields = 0;
        Platform::SetYieldHook([&yields] { ++yields; });
        TestSupport::ScriptedFileDialog::SetNextFileName(QString::fromStdString(path));
        const auto start = std::chrono::steady_clock::now();
        (w.get()->*c.run)();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_GT(Store.RecordCount, 1) << c.name;
        EXPECT_GE(yields, 1) << c.name << ": the window is painted once the import begins";
        // One yield at the start plus one for each full 16 ms. An import of 100 ms may yield 100 /
        // 16 + 1 = 7 times, and one of 5 ms just once, however many lines it reads.
        EXPECT_LE(yields, ms.count() / 16 + 1) << c.name << " over " << ms.count() << " ms";
        const int after = yields;
        Platform::YieldToUI();
        // A direct call must reach the hook every time again. If the import left its frame limit
        // in place, this call could be swallowed.
        EXPECT_EQ(yields, after + 1) << c.name << ": the window's own yield is back";
    }
}

TEST(ImportMenuTest, CapacityStopMarksDirtyOnlyWhenMemosWereAdded)
{
    for (const Command& c : Commands) {
        // MaxMemos is 300. From 299 one memo still fits, so the store changes and Dirty is set;
        // from 300 nothing is added and Dirty stays false. The message and the category list come
        // in both cases.
        for (int used : {299, 300}) {
            MainWindow w(Ini);
            FillStore(used);
            // The store was filled behind the window's back, so the window goes through its own
            // list command before the import. Dirty must still be false after this, or the 300
            // case would fail.
            w->AllListBotn_Click();
            BusyCount busy;
            TestSupport::ScriptedFileDialog::SetNextFileName(QString::fromStdString(FixturePath(c.fixture)));
            (w.get()->*c.run)();
            EXPECT_EQ(Store.RecordCount, MaxMemos) << c.name;
            EXPECT_EQ(w->Dirty, used == 299) << c.name << " " << used;
            EXPECT_EQ(w->Lists.ListMode, ModeCategoryList) << c.name;
            ASSERT_EQ(Platform::RecordedMessages().size(), 1u) << c.name;
            EXPECT_EQ(Platform::RecordedMessages()[0].Text, "ログファイルが大きすぎて読み込めません");
            EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation);
            EXPECT_EQ(busy.depth, 0);
        }
    }
}

TEST(ImportMenuTest, UnreadableFileIsToldAndChangesNothing)
{
    for (const Command& c : Commands) {
        MainWindow w(Ini);
        BusyCount busy;
        // The path is never created. The message must repeat it in full on its second line.
        const std::string missing = w.Dir().File("missing.log");
        TestSupport::ScriptedFileDialog::SetNextFileName(QString::fromStdString(missing));
        (w.get()->*c.run)();
        EXPECT_EQ(Store.RecordCount, 0);
        EXPECT_FALSE(w->Dirty) << c.name;
        EXPECT_EQ(w->Lists.ListMode, ModeAllList) << c.name;
        ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
        EXPECT_EQ(Platform::RecordedMessages()[0].Text, "指定されたファイル名は誤りです\n" + missing);
        EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation);
        // Only the balance is checked here, as a refused file need not have shown the hourglass at
        // all.
        EXPECT_EQ(busy.depth, 0);
    }
}

TEST(ImportMenuTest, AnEmptiedCodeFilesUnderTheBlankCode)
{
    MainWindow w(Ini);
    bool handled = false;
    // Has to be armed before the menu command, which does not return until its dialog is closed.
    TestSupport::WhenModal<QWidget>([&](QWidget* dialog) {
        auto* d = qobject_cast<FormDefSet*>(dialog);
        // A failed ASSERT leaves only this lambda, not the test. handled then stays false and the
        // check after the command stops the test.
        ASSERT_NE(d, nullptr);
        d->Text3->clear();
        d->CmdOk->click();
        handled = true;
    });
    w->Menu_Inp_BSet_Click();
    ASSERT_TRUE(handled);
    // The setting itself stays empty. The full-width space expected below is put in by the import,
    // not by the dialog.
    EXPECT_EQ(w->Log_C, "");
    TestSupport::ScriptedFileDialog::SetNextFileName(QString::fromStdString(FixturePath("nif.log")));
    w->Menu_LogRead_Click();
    ASSERT_GT(Store.RecordCount, 0);
    EXPECT_EQ(Store.Record[0].CategoryCode, S("　"));
    EXPECT_EQ(Store.Record[0].CategoryName, S("会議室"));
}

TEST(ImportMenuTest, EmptyCodeKeysImportUnderTheBlankCode)
{
    for (const Command& c : Commands) {
        // The keys are present but have no value. An empty code becomes the full-width space,
        // while an empty name stays empty.
        MainWindow w("[Import]\r\nLog_C=\r\nLog_M=\r\nText_C=\r\nText_M=\r\n");
        TestSupport::ScriptedFileDialog::SetNextFileName(QString::fromStdString(FixturePath(c.fixture)));
        (w.get()->*c.run)();
        ASSERT_GT(Store.RecordCount, 0) << c.name;
        EXPECT_EQ(Store.Record[0].CategoryCode, S("　")) << c.name;
        EXPECT_EQ(Store.Record[0].CategoryName, "") << c.name;
    }
}

// A named pipe is refused at once instead of freezing the window while the
// import waits for a writer.
TEST(ImportMenuTest, NamedPipeIsRefusedWithTheFileMessage)
{
    for (const Command& c : Commands) {
        MainWindow w;
        const std::string fifo = w.Dir().File("pipe.log");
        // Must succeed: with no pipe there, the path would be a missing file, which gives the same
        // message, and the test would pass without trying a pipe.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Should the import wait for a writer after all, one comes (and goes)
        // after a while, so the test ends either way.
        std::atomic<bool> done {false};
        // Waits up to 100 × 50 ms = 5 seconds, but looks at done before each sleep, so it ends
        // soon after a prompt refusal.
        std::thread rescue([&] {
            for (int i = 0; i < 100 && !done; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!done) {
                // Opening a pipe for reading blocks until a writer opens it. O_NONBLOCK makes this
                // open fail at once when nobody is reading, so the thread cannot get stuck itself;
                // the close then gives a waiting reader its end of file.
                const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    close(fd);
                }
            }
        });
        TestSupport::ScriptedFileDialog::SetNextFileName(QString::fromStdString(fifo));
        (w.get()->*c.run)();
        // Set before the join, which would otherwise last the full 5 seconds. The join in turn
        // comes before the ASSERT below, since returning with a joinable thread would end the
        // whole program.
        done = true;
        rescue.join();
        EXPECT_EQ(Store.RecordCount, 0) << c.name;
        EXPECT_FALSE(w->Dirty) << c.name;
        ASSERT_EQ(Platform::RecordedMessages().size(), 1u) << c.name;
        EXPECT_EQ(Platform::RecordedMessages()[0].Text, "指定されたファイル名は誤りです\n" + fifo);
        EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation);
    }
}

TEST(ImportMenuTest, Utf8FileGivesTheMemosOfItsShiftJisTextAndTellsTheGeta)
{
    for (const Command& c : Commands) {
        MainWindow w(Ini);
        const std::string sjis = ReadBytes(FixturePath(c.fixture));
        // The same name in two folders, so that the page heads agree.
        const std::string sjisDir = w.Dir().File("sjis"), utf8Dir = w.Dir().File("utf8");
        ::mkdir(sjisDir.c_str(), 0700);
        ::mkdir(utf8Dir.c_str(), 0700);
        // The added last line is the same in both files except for the emoji, which Shift-JIS
        // cannot hold.
        WriteBytes(sjisDir + "/" + c.fixture, sjis + S("最後の行\r\n"));
        WriteBytes(utf8Dir + "/" + c.fixture, Sjis::ToUtf8(sjis) + "最後の行😀\r\n");

        TestSupport::ScriptedFileDialog::SetNextFileName(QString::fromStdString(sjisDir + "/" + c.fixture));
        (w.get()->*c.run)();
        const std::string sjisOut = w.Dir().File("sjis.txt");
        ASSERT_TRUE(SaveMemoFile(Store, sjisOut));
        EXPECT_TRUE(Platform::RecordedMessages().empty()) << c.name;

        // The second import must start from an empty store, or its saved file would also hold the
        // memos of the first. The recorded messages are not reset, so the single one below also
        // shows that the first import gave none.
        Store.Clear();
        TestSupport::ScriptedFileDialog::SetNextFileName(QString::fromStdString(utf8Dir + "/" + c.fixture));
        (w.get()->*c.run)();
        ASSERT_EQ(Platform::RecordedMessages().size(), 1u) << c.name;
        EXPECT_EQ(Platform::RecordedMessages()[0].Text, "シフトJISにない文字を「〓」に置き換えました\n😀");
        // A warning: the exclamation icon, after one beep.
        EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation) << c.name;
        EXPECT_TRUE(Platform::RecordedMessages()[0].Beeped) << c.name;
        EXPECT_EQ(Platform::RecordedBeeps(), 1) << c.name;
        const std::string utf8Out = w.Dir().File("utf8.txt");
        ASSERT_TRUE(SaveMemoFile(Store, utf8Out));
        std::string expected = ReadBytes(sjisOut);
        const std::string last = S("最後の行");
        // The emoji becomes one 〓, not one for each of its bytes. The expected file is therefore
        // the Shift-JIS result with a single 〓 after the final 最後の行; rfind picks the last
        // occurrence.
        expected.insert(expected.rfind(last) + last.size(), S("〓"));
        EXPECT_EQ(ReadBytes(utf8Out), expected) << c.name;
    }
}

// "JSON ファイル(&J)": the memos of palnote-cli import --kind json, the category
// list and Dirty as after every import, the 〓 message in a box.
TEST(ImportMenuTest, JsonFileGivesTheMemosOfPalnoteCliImport)
{
    MainWindow w(Ini);
    const std::string existing = w.Dir().File("memo.txt");
    WriteBytes(existing, TestSupport::MemoFileBytes({{"か", "買い物", "前からのメモ"}}));
    ASSERT_EQ(LoadMemoFile(Store, existing), LoadResult::Loaded);
    const std::string json = w.Dir().File("memos.json");
    // In the raw string, \n is JSON's own escape and becomes a line break in the memo. The real
    // line break between the two objects is only white space.
    WriteBytes(json, R"([{"code": "あ", "name": "仕事", "secret": false, "text": "会議\n三時"},
  {"code": "あ", "name": "仕事", "secret": true, "text": "給与😀"}])");
    EXPECT_EQ(w->Menu_JsonRead->text(), QStringLiteral("JSON ファイル(&J)"));
    TestSupport::ScriptedFileDialog::SetNextFileName(QString::fromStdString(json));
    // Goes through the menu item, not the handler, so the connection between them is tested too.
    w->Menu_JsonRead->trigger();
    const Platform::FileDialogSettings s = TestSupport::ScriptedFileDialog::LastSettings();
    EXPECT_FALSE(s.Save);
    EXPECT_EQ(s.Filter, QStringLiteral("JSON File (*.json)|*.json|All Files (*.*)|*.*|"));
    // One memo loaded before and two from the file, the secret one included.
    EXPECT_EQ(Store.RecordCount, 3);
    EXPECT_TRUE(w->Dirty);
    EXPECT_EQ(w->Lists.ListMode, ModeCategoryList);
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "シフトJISにない文字を「〓」に置き換えました\n😀");
    const std::string menuOut = w.Dir().File("menu.txt");
    ASSERT_TRUE(SaveMemoFile(Store, menuOut));

    const std::string cliOut = w.Dir().File("cli.txt");
    const TestSupport::ProcessResult r = TestSupport::RunProcess(
        {PALNOTE_CLI_PATH, "import", "--kind", "json", "--into", existing, "-o", cliOut, json}, "", w.Dir().Path());
    // The tool exits with 1 but still writes its memo file, which is compared below. Its message
    // stays on one line, with a space where the box has a line break.
    EXPECT_EQ(r.ExitCode, 1) << "the 〓 message";
    EXPECT_EQ(r.Err, "palnote-cli: シフトJISにない文字を「〓」に置き換えました 😀\n");
    EXPECT_EQ(ReadBytes(cliOut), ReadBytes(menuOut));
}

TEST(ImportMenuTest, MalformedJsonFileAddsNothingAndLeavesTheWindowClean)
{
    MainWindow w(Ini);
    const std::string json = w.Dir().File("bad.json");
    // The object is never closed, so the error is at the "]". That is character 14, with あ counted
    // as one character; counted in UTF-8 bytes it would be 16.
    WriteBytes(json, "[{\"code\": \"あ\"]");
    TestSupport::ScriptedFileDialog::SetNextFileName(QString::fromStdString(json));
    w->Menu_JsonRead->trigger();
    EXPECT_EQ(Store.RecordCount, 0);
    EXPECT_FALSE(w->Dirty);
    EXPECT_EQ(w->Lists.ListMode, ModeAllList);
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "JSON の形式が正しくありません（1 行 14 文字目）\n" + json);
}
