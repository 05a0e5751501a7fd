// The File menu of the main window: new, open, append, save, save as, exit and
// the unsaved-changes question, driven with scripted file dialogs.
#include "formats/memofile.h"
#include "platform/atomicfile.h"
#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "platform/uihooks.h"
#include "store/memostore.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/qt_modal.h"
#include "tests/support/state.h"
#include "text/sjistext.h"
#include "ui/formmain.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <unistd.h>

using namespace TestSupport;
using Platform::CommonDialog;

namespace {

// Drives the File commands of the main window from the menu down to the bytes on disk. A test
// fills the shared Store or a file in its own folder, queues answers for message boxes and file
// dialogs, runs the command, and then compares the window, the Store, the recorded messages and
// the files. Answers have to be queued before the command, because it asks for them while it runs.
// Window and Store outlive a single command, so tests that loop over cases put them back between
// rounds. Export is checked against the output of palnote-cli, run on the same memos.
class FileCommandTest : public MainWindowTest
{
protected:
    // Opens the window on an untitled collection with two memos.
    FormMain* OpenWithMemos()
    {
        // Filled before Open, so the list shows both memos from the start and the window is not
        // Dirty. Memos put in later are not listed until the index is rebuilt.
        PutMemo({"あ", "仕事", "会議"});
        PutMemo({"か", "買い物", "牛乳"});
        return Open();
    }
    // Writes a valid memo file with two memos into the test's folder and returns its full path. A
    // file already there under that name is replaced.
    std::string GoodFile(const char* name = "good.txt")
    {
        const std::string path = dir.File(name);
        WriteBytes(path, MemoFileBytes({{"よ", "予定", "歯医者"}, {"よ", "予定", "図書館"}}));
        return path;
    }
    static QString Q(const std::string& s) { return QString::fromStdString(s); }
    // The caption expected for a named collection; an untitled one has 無題 between the brackets
    // instead.
    static QString Title(const std::string& path) { return QStringLiteral("MEMO (") + Q(path) + QStringLiteral(")"); }
};

// The wording while CurrentFileName is empty. With a name, the path stands between the brackets,
// as the test of exiting with No spells out.
const char* const UnsavedUntitled = "ファイル（無題）の内容は変更されています。\n保存しますか？";

} // namespace

TEST_F(FileCommandTest, NewClearsWithoutAsking)
{
    FormMain* f = OpenWithMemos();
    f->Dirty = true;
    // Only the name is set and no such file is read; it is there for New to clear.
    f->CurrentFileName = QStringLiteral("/x/y.txt");
    // Selects a memo first, so that the buttons, the text box and the label have something to
    // lose.
    f->List1->setCurrentRow(0);
    f->Menu_New->trigger();
    // RecordCount covers the stored memos, VisibleCount the listed ones. Both must drop to 0, or
    // hidden memos would live on in the new collection.
    EXPECT_EQ(Store.RecordCount, 0);
    EXPECT_EQ(Store.VisibleCount, 0);
    EXPECT_EQ(f->List1->count(), 0);
    EXPECT_EQ(f->windowTitle(), U8("MEMO (無題)"));
    EXPECT_TRUE(f->CurrentFileName.isEmpty());
    EXPECT_FALSE(f->DelBotn->isEnabled());
    EXPECT_FALSE(f->ModifyBotn->isEnabled());
    EXPECT_TRUE(f->Text1->toPlainText().isEmpty());
    EXPECT_TRUE(f->Label1->text().isEmpty());
    EXPECT_TRUE(f->Dirty); // still reported at exit
    // New asks nothing even though Dirty was set.
    EXPECT_TRUE(Platform::RecordedMessages().empty());
}

TEST_F(FileCommandTest, OpenAsksToDiscardAndLoads)
{
    FormMain* f = OpenWithMemos();
    const std::string good = GoodFile();

    // No: nothing asked of the dialog, nothing changed.
    Platform::SetNextAnswer(Platform::vbNo);
    // No file dialog is scripted at this point, so one opened in spite of the No would fail the
    // test as unscripted.
    f->Menu_File_Read->trigger();
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "現在のデーターは消去されます\nよろしいですね？");
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, 36);
    EXPECT_TRUE(Platform::RecordedMessages()[0].Beeped);
    EXPECT_EQ(f->List1->count(), 2);

    // Yes, then the dialog cancelled: the memos and the title stay.
    Platform::SetNextAnswer(Platform::vbYes);
    CommonDialog::SetNextCancel();
    f->Menu_File_Read->trigger();
    // Agreeing to discard must not clear anything by itself: the old memos go only when the dialog
    // has delivered a file.
    EXPECT_EQ(f->List1->count(), 2);
    EXPECT_EQ(f->windowTitle(), U8("MEMO (無題)"));

    // Yes and a file.
    Platform::SetNextAnswer(Platform::vbYes);
    CommonDialog::SetNextFileName(Q(good));
    f->Menu_File_Read->trigger();
    const Platform::FileDialogSettings s = CommonDialog::LastSettings();
    EXPECT_FALSE(s.Save);
    EXPECT_EQ(s.DialogTitle, U8("ファイルを開く"));
    EXPECT_EQ(s.Filter, QStringLiteral("Text File (*.TXT)|*.TXT|All Files (*.*)|*.*|"));
    EXPECT_EQ(s.FilterIndex, 2);
    EXPECT_EQ(s.DefaultExt, QStringLiteral("TXT"));
    EXPECT_TRUE(s.HideReadOnly);
    EXPECT_EQ(f->CurrentFileName, Q(good));
    EXPECT_EQ(f->windowTitle(), Title(good));
    // The two memos of the file replace the earlier two instead of joining them, which is what
    // sets Open apart from Append.
    EXPECT_EQ(ListTexts(f->List1), QStringList({U8("歯医者"), U8("図書館")}));
    EXPECT_EQ(Store.RecordCount, 2);
    EXPECT_EQ(f->ListMode, ModeAllList);
}

TEST_F(FileCommandTest, OpenWithNothingVisibleAsksNothing)
{
    // The last field marks the memo secret. Secret memos are not shown here, so the list is empty
    // although the Store holds a record.
    PutMemo({"あ", "仕事", "秘密", true});
    FormMain* f = Open();
    CommonDialog::SetNextFileName(Q(GoodFile()));
    f->Menu_File_Read->trigger();
    // The discard question depends on what is listed, not on what is stored, so none appears. No
    // answer is scripted either.
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    EXPECT_EQ(f->List1->count(), 2);
}

TEST_F(FileCommandTest, OpenOfABadFileLeavesTheCollectionUntitled)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool missing;
        int listed; // memos shown afterwards
    };
    // One memo more than the Store can take, to reach the limit while reading.
    std::vector<MemoSpec> many(MaxMemos + 1, MemoSpec {"あ", "仕事", "x"});
    // A file that turns out bad halfway lists nothing, not even its valid first memo, whereas one
    // that is too large keeps the first MaxMemos. In no row does the earlier memo remain, since it
    // was discarded before the load.
    const std::vector<Case> cases = {
        {"not memo data", "hello\r\nworld\r\n", false, 0},
        {"bad data", MemoFileBytes({{"あ", "仕事", "x"}}) + "\"X\",\" \",\"a\",\"b\",\"c\"\r\n", false, 0},
        {"too large", MemoFileBytes(many), false, MaxMemos},
        {"missing file", "", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetStore();
        PutMemo({"あ", "仕事", "会議"});
        FormMain* f = Open();
        const std::string path = dir.File("bad.txt");
        // The rounds share one file name, so the file of the round before must go, or the
        // "missing" row would find it.
        std::remove(path.c_str());
        if (!c.missing) {
            WriteBytes(path, c.bytes);
        }
        // Started after Open, so that the count below covers only this command.
        Platform::StartRecording();
        Platform::SetNextAnswer(Platform::vbYes);
        CommonDialog::SetNextFileName(Q(path));
        f->Menu_File_Read->trigger();
        EXPECT_GE(Platform::RecordedMessages().size(), 2u); // the discard question, then the load's message
        EXPECT_EQ(f->windowTitle(), U8("MEMO (無題)"));
        // An empty name is what protects the file: with the name kept, the next Save would
        // overwrite data that was not fully read.
        EXPECT_TRUE(f->CurrentFileName.isEmpty());
        EXPECT_EQ(f->List1->count(), c.listed);
        // Save now asks for a name instead of writing over the file.
        ASSERT_TRUE(OpenMenu(f->Menu_File));
        // Read while the menu is open, the moment at which a user would see the state of Save.
        EXPECT_FALSE(f->Menu_Save->isEnabled());
        f->Menu_File->hide();
        CommonDialog::SetNextCancel();
        // Called directly, since triggering a disabled action does nothing. Without a name it goes
        // on to the Save As dialog, and the cancel there makes it return false.
        EXPECT_FALSE(f->Menu_Save_Click());
        EXPECT_TRUE(CommonDialog::LastSettings().Save);
        if (!c.missing) {
            // Neither the failed load nor the cancelled save may touch the file.
            EXPECT_EQ(ReadBytes(path), c.bytes);
        }
        w.reset();
    }
}

TEST_F(FileCommandTest, CommandLineFileThatFailsToLoadLeavesTheWindowUntitled)
{
    const std::string path = dir.File("notes.txt");
    WriteBytes(path, "just some text\r\nno memo file\r\n");
    FormMain* f = Open(Q(path));
    // Just the load's own message: at start there is nothing to discard, so no question comes
    // before it.
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "メモ・データーではありません");
    EXPECT_EQ(f->windowTitle(), U8("MEMO (無題)"));
    // The file given at start follows the same rule as Open: a failed load must not leave a name
    // that Save could write to.
    EXPECT_TRUE(f->CurrentFileName.isEmpty());
}

TEST_F(FileCommandTest, AppendAddsAndMarksDirtyWithoutRenaming)
{
    FormMain* f = OpenWithMemos();
    CommonDialog::SetNextCancel();
    f->Menu_Add_File->trigger();
    // A cancelled dialog is no change, so Dirty stays false.
    EXPECT_FALSE(f->Dirty);
    EXPECT_EQ(f->List1->count(), 2);

    CommonDialog::SetNextFileName(Q(GoodFile()));
    f->Menu_Add_File->trigger();
    EXPECT_TRUE(f->Dirty);
    // Two memos from OpenWithMemos and two from the file make 4.
    EXPECT_EQ(f->List1->count(), 4);
    EXPECT_EQ(f->windowTitle(), U8("MEMO (無題)"));
    // The memos now come from two sources, so the appended file must not become the target of
    // Save; with no name, Save stays disabled.
    EXPECT_TRUE(f->CurrentFileName.isEmpty());
    ASSERT_TRUE(OpenMenu(f->Menu_File));
    EXPECT_FALSE(f->Menu_Save->isEnabled());
    f->Menu_File->hide();
    EXPECT_EQ(CommonDialog::LastSettings().DialogTitle, U8("ファイルを開く"));

    // Appending a file that is not a memo file adds nothing, yet counts as a change.
    f->Dirty = false;
    const std::string bad = dir.File("bad.txt");
    WriteBytes(bad, "plain text\r\n");
    CommonDialog::SetNextFileName(Q(bad));
    f->Menu_Add_File->trigger();
    EXPECT_TRUE(f->Dirty);
    EXPECT_EQ(f->List1->count(), 4);
}

TEST_F(FileCommandTest, OpenAndAppendYieldAboutOnceAFrameNotOnceALine)
{
    // Fills the Store exactly to its limit, which makes the read as long as it can be without a
    // "too large" message.
    std::vector<MemoSpec> memos(MaxMemos, MemoSpec {"あ", "仕事", "会議"});
    const std::string full = dir.File("full.txt");
    WriteBytes(full, MemoFileBytes(memos));
    struct Case
    {
        const char* name;
        // Points to a member of FormMain, so one loop body can run either command on the window of
        // its own round.
        QAction* FormMain::*menu;
    };
    for (const Case& c : {Case {"open", &FormMain::Menu_File_Read}, Case {"append", &FormMain::Menu_Add_File}}) {
        // With nothing listed, Open asks no question; and Append needs the empty Store, or the
        // file's memos would not all fit.
        Store.Clear();
        FormMain* f = Open();
        int yields = 0;
        // Set after the window is open, so yields during its start are not counted.
        Platform::SetYieldHook([&yields] { ++yields; });
        CommonDialog::SetNextFileName(Q(full));
        const auto start = std::chrono::steady_clock::now();
        (f->*c.menu)->trigger();
        // Taken straight after the command, because the limit below is only as good as the
        // measured time.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(Store.RecordCount, MaxMemos) << c.name;
        EXPECT_GE(yields, 1) << c.name << ": the window still breathes while it reads";
        // One yield per 16 ms and one more for the start: a read of 80 ms may yield at most 80 /
        // 16 + 1 = 6 times. A yield for each line would go far beyond that.
        EXPECT_LE(yields, ms.count() / 16 + 1) << c.name << " over " << ms.count() << " ms";
        const int after = yields;
        Platform::YieldToUI();
        // One direct call must count exactly once, so whatever thinning the load applied to yields
        // has ended with it.
        EXPECT_EQ(yields, after + 1) << c.name << ": the window's own yield is back";
        // The hook refers to yields, which lives for one round only; left in place, it would write
        // to a variable that is gone.
        Platform::SetYieldHook(nullptr);
    }
}

TEST_F(FileCommandTest, SaveAsNamesTheCollectionAndSaveWritesToIt)
{
    FormMain* f = OpenWithMemos();
    f->Dirty = true;
    const std::string target = dir.File("saved.txt");

    CommonDialog::SetNextCancel();
    // Cancel must return false, because the exit path relies on this result to tell whether the
    // memos were saved.
    EXPECT_FALSE(f->Menu_Save_As_Click());
    EXPECT_TRUE(f->Dirty);
    EXPECT_EQ(f->windowTitle(), U8("MEMO (無題)"));

    CommonDialog::SetNextFileName(Q(target));
    f->Menu_Save_As->trigger();
    const Platform::FileDialogSettings s = CommonDialog::LastSettings();
    EXPECT_TRUE(s.Save);
    EXPECT_EQ(s.DialogTitle, U8("ファイル名を付けて保存"));
    EXPECT_EQ(s.FilterIndex, 2);
    EXPECT_EQ(s.DefaultExt, QStringLiteral("TXT"));
    EXPECT_TRUE(s.OverwritePrompt);
    EXPECT_FALSE(f->Dirty);
    EXPECT_EQ(f->windowTitle(), Title(target));
    // Compares the whole file, so the order of the memos and the header lines count too.
    EXPECT_EQ(ReadBytes(target), MemoFileBytes({{"あ", "仕事", "会議"}, {"か", "買い物", "牛乳"}}));
    ASSERT_TRUE(OpenMenu(f->Menu_File));
    EXPECT_TRUE(f->Menu_Save->isEnabled());
    f->Menu_File->hide();

    // Save writes to the name without a dialog.
    Store.Record[0].Text = S("議事録");
    f->Dirty = true;
    // Also forgets the settings of the Save As above; the empty title checked below could not show
    // that no dialog came up otherwise.
    CommonDialog::ClearScript();
    f->Menu_Save->trigger();
    EXPECT_FALSE(f->Dirty);
    EXPECT_EQ(CommonDialog::LastSettings().DialogTitle, QString()); // no dialog shown
    EXPECT_NE(ReadBytes(target).find(S("議事録")), std::string::npos);
}

TEST_F(FileCommandTest, FailedSavesKeepDirtyAndTheOldName)
{
    FormMain* f = OpenWithMemos();
    const std::string good = dir.File("first.txt");
    CommonDialog::SetNextFileName(Q(good));
    // Gives the window a name that works, so that the failure below has an old name to fall back
    // on.
    ASSERT_TRUE(f->Menu_Save_As_Click());
    f->Dirty = true;

    // The folder does not exist, so writing fails whatever rights the test runs with.
    const std::string unwritable = dir.File("no-such-dir/memo.txt");
    CommonDialog::SetNextFileName(Q(unwritable));
    EXPECT_FALSE(f->Menu_Save_As_Click());
    EXPECT_TRUE(f->Dirty);
    // The new name is taken over only after a successful write. Taken earlier, it would send the
    // next Save to a place that cannot be written.
    EXPECT_EQ(f->CurrentFileName, Q(good));
    EXPECT_EQ(f->windowTitle(), Title(good));
    EXPECT_FALSE(Platform::RecordedMessages().empty()); // the writer told the user

    // Set by hand so that Save fails on its own path, without a dialog.
    f->CurrentFileName = Q(unwritable);
    EXPECT_FALSE(f->Menu_Save_Click());
    EXPECT_TRUE(f->Dirty);
}

TEST_F(FileCommandTest, ExitAsksAboutUnsavedChanges)
{
    FormMain* f = OpenWithMemos();
    f->Dirty = true;

    // Cancel must stop the exit altogether, unlike No, which discards the changes and closes.
    Platform::SetNextAnswer(Platform::vbCancel);
    f->Menu_Exit->trigger();
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, UnsavedUntitled);
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, 51);
    EXPECT_TRUE(Platform::RecordedMessages()[0].Beeped);
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(f->Dirty);

    // Yes, then the Save As dialog cancelled: the window stays with the changes.
    Platform::SetNextAnswer(Platform::vbYes);
    // The collection has no name, so Yes leads to Save As; cancelling there must count as "not
    // saved" and cancel the exit too.
    CommonDialog::SetNextCancel();
    f->Menu_Exit->trigger();
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(f->Dirty);
    EXPECT_TRUE(CommonDialog::LastSettings().Save);

    // Yes and a name: saved, closed.
    const std::string target = dir.File("exit.txt");
    Platform::SetNextAnswer(Platform::vbYes);
    CommonDialog::SetNextFileName(Q(target));
    f->Menu_Exit->trigger();
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(f->Dirty);
    EXPECT_TRUE(FileExists(target));
    // One question for each of the three exits. Saving cleared Dirty, so the close that follows
    // the third finds nothing left to ask.
    EXPECT_EQ(Platform::RecordedMessages().size(), 3u); // close asked no second time
}

TEST_F(FileCommandTest, ExitWithNoDiscardsAndCloses)
{
    FormMain* f = OpenWithMemos();
    f->Dirty = true;
    // Names a file that does not exist, so its absence at the end proves that No wrote nothing.
    f->CurrentFileName = Q(dir.File("named.txt"));
    Platform::SetNextAnswer(Platform::vbNo);
    f->Menu_Exit->trigger();
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text,
              "ファイル（" + dir.File("named.txt") + "）の内容は変更されています。\n保存しますか？");
    // Dirty is still set when the window goes, so the close must not ask the same question again;
    // just one message was recorded.
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(FileExists(dir.File("named.txt")));
}

TEST_F(FileCommandTest, ClosingTheWindowAsksToo)
{
    FormMain* f = OpenWithMemos();
    f->Dirty = true;
    Platform::SetNextAnswer(Platform::vbCancel);
    // Closing from the window frame takes the same question as the Exit command, and close()
    // returns false when it is refused.
    EXPECT_FALSE(f->close());
    EXPECT_TRUE(f->isVisible());
    // The settings are written even when the close is then cancelled.
    EXPECT_TRUE(FileExists(Ini()));

    // Yes with a failed save keeps the window open.
    f->CurrentFileName = Q(dir.File("missing-dir/x.txt"));
    Platform::SetNextAnswer(Platform::vbYes);
    // A failed write must keep the window open, since it holds the only copy of the changes.
    EXPECT_FALSE(f->close());
    EXPECT_TRUE(f->Dirty);

    // The changes are still marked after the failed save, so a new close asks again, and this time
    // No lets them go.
    Platform::SetNextAnswer(Platform::vbNo);
    EXPECT_TRUE(f->close());
    EXPECT_FALSE(f->isVisible());
}

TEST_F(FileCommandTest, NothingAskedWhenClean)
{
    FormMain* f = OpenWithMemos();
    f->Menu_Exit->trigger();
    EXPECT_FALSE(f->isVisible());
    // No answer was scripted either, so a question here would fail the test on its own.
    EXPECT_TRUE(Platform::RecordedMessages().empty());
}

// A memo file whose name is as long as a folder allows, once opened, saves again: the
// save's temporary name is cut to fit, and nothing is left beside the file.
TEST_F(FileCommandTest, FileWithTheLongestNameSavesAgain)
{
    // Four characters are left for ".txt", so the name is exactly NAME_MAX long: with a limit of
    // 255, that is 251 times n and the extension.
    const std::string name = std::string(NAME_MAX - 4, 'n') + ".txt";
    const std::string path = GoodFile(name.c_str());
    FormMain* f = Open(Q(path));
    ASSERT_EQ(f->CurrentFileName, Q(path));
    Store.Record[0].Text = S("議事録");
    f->Dirty = true;
    // Drops what was recorded before, so the single message expected below belongs to the save.
    Platform::StartRecording();
    Platform::SetNextAnswer(Platform::vbOK);
    f->Menu_Save->trigger();
    // NAME~ would be a name too long: the save says once that it kept no version.
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text,
              "前の版を残さずに保存しました\n" + path + "~\n" + std::strerror(ENAMETOOLONG));
    EXPECT_FALSE(f->Dirty);
    EXPECT_NE(ReadBytes(path).find(S("議事録")), std::string::npos);
    // Temporary files would show up here as names beginning with a dot. The iterator leaves out
    // "." and "..", so they cannot trip the check.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        EXPECT_NE(e.path().filename().string()[0], '.') << "left beside the file: " << e.path().filename();
    }
}

// A file with a second name is saved in place, so both names show the saved memos; when
// that write fails, the old bytes go back and the window keeps Dirty and its name.
TEST_F(FileCommandTest, HardLinkedFileSavesInPlaceAndAFailedSaveKeepsDirty)
{
    const std::string path = GoodFile("memo.txt");
    const std::string other = dir.File("other.txt");
    // Both names now lead to the same data. A save that put a new file in place of memo.txt would
    // leave other.txt with the old memos.
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    const std::string old = ReadBytes(path);
    FormMain* f = Open(Q(path));
    ASSERT_EQ(f->CurrentFileName, Q(path));

    Store.Record[0].Text = S("議事録");
    f->Dirty = true;
    // The kept version goes through, then the disk fills up after the first memo's line
    // (each file's writing starts at 0 bytes written).
    const std::size_t header = MemoItemLine().size() + MemoTitleLine().size();
    int files = 0;
    // A call with 0 bytes written marks the start of a file, so the count is 1 during the kept
    // version and 2 during the memo file. The lambda is mutable and counts in its own copy; the
    // outer files stays 0.
    Platform::SetWriteFaultHook([header, files](std::size_t written) mutable {
        files += written == 0 ? 1 : 0;
        return files == 2 && written > header;
    });
    Platform::StartRecording();
    f->Menu_Save->trigger();
    // Removed at once, or the second save would meet the hook as well.
    Platform::SetWriteFaultHook(nullptr);
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text,
              "ファイルを保存できませんでした\n" + path + "\n" + std::strerror(EIO));
    EXPECT_TRUE(f->Dirty);
    EXPECT_EQ(f->CurrentFileName, Q(path));
    EXPECT_EQ(f->windowTitle(), Title(path));
    // Read through the second name, which shows that the old bytes were put back into the same
    // file and not into a new one.
    EXPECT_EQ(ReadBytes(other), old);

    // Starts an empty record, so the earlier error does not hide a message from the second try.
    Platform::StartRecording();
    f->Menu_Save->trigger();
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    EXPECT_FALSE(f->Dirty);
    EXPECT_NE(ReadBytes(other).find(S("議事録")), std::string::npos);
    // Equal contents under both names show that the link survived the save.
    EXPECT_EQ(ReadBytes(other), ReadBytes(path));
}

TEST_F(FileCommandTest, Utf8FileIsWrittenInShiftJisOnlyAfterTheUserAgrees)
{
    const std::string sjis = MemoFileBytes({{"よ", "予定", "歯医者"}});
    const std::string path = dir.File("u8.txt");
    // The same memo in the other encoding, so the bytes tell exactly which of the two forms is on
    // disk.
    const std::string utf8 = Sjis::ToUtf8(sjis);
    WriteBytes(path, utf8);
    FormMain* f = Open(Q(path));
    ASSERT_EQ(f->windowTitle(), Title(path));
    ASSERT_EQ(Store.Record[0].Text, S("歯医者"));
    // Reading UTF-8 is silent when no character had to be replaced; the question comes only with a
    // save.
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    const std::string question
        = "ファイル（" + path + "）は UTF-8 で読み込みました。\n電子手帳のシフトJISで保存しますか？";

    f->Dirty = true;
    Platform::SetNextAnswer(Platform::vbNo);
    // No returns false like a failed save, so a caller that wants to close the window afterwards
    // does not lose the changes.
    EXPECT_FALSE(f->Menu_Save_Click());
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, question);
    EXPECT_EQ(ReadBytes(path), utf8) << "nothing written";
    EXPECT_TRUE(f->Dirty);

    Platform::SetNextAnswer(Platform::vbYes);
    EXPECT_TRUE(f->Menu_Save_Click());
    EXPECT_EQ(Platform::RecordedMessages().size(), 2u);
    // Agreeing yields the same bytes as a file that was Shift-JIS from the beginning.
    EXPECT_EQ(ReadBytes(path), sjis);
    EXPECT_FALSE(f->Dirty);

    // Asked once: the file is Shift-JIS now.
    Store.Record[0].Text = S("図書館");
    EXPECT_TRUE(f->Menu_Save_Click());
    // Still the two earlier questions; a third would mean the window had not noticed that the file
    // changed its encoding.
    EXPECT_EQ(Platform::RecordedMessages().size(), 2u);
    EXPECT_EQ(ReadBytes(path), MemoFileBytes({{"よ", "予定", "図書館"}}));
}

TEST_F(FileCommandTest, ShiftJisFileIsSavedWithoutAQuestion)
{
    const std::string path = GoodFile();
    FormMain* f = Open(Q(path));
    Store.Record[0].Text = S("図書館");
    // Dirty was not set, yet Save writes all the same: the direct call does not depend on the
    // mark.
    EXPECT_TRUE(f->Menu_Save_Click());
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    EXPECT_EQ(ReadBytes(path), MemoFileBytes({{"よ", "予定", "図書館"}, {"よ", "予定", "図書館"}}));
}

TEST_F(FileCommandTest, ReadingUtf8ReplacedCharactersAreToldOnce)
{
    const std::string path = dir.File("u8.txt");
    // The record is written out by hand in UTF-8, because ☃ has no place in Shift-JIS and so could
    // not come from a converted memo file.
    WriteBytes(path, Sjis::ToUtf8(TestSupport::MemoFileHeader()) + "\"D\",\" \",\"よ\",\"予定\",\"雪☃\"\r\n");
    FormMain* f = Open(Q(path));
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    // The message names the characters that were lost: ☃ is listed, while 雪, which Shift-JIS has,
    // is kept and left out.
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "シフトJISにない文字を「〓」に置き換えました\n☃");
    EXPECT_EQ(Store.Record[0].Text, S("雪〓"));
    CommonDialog::SetNextFileName(Q(path));
    f->Menu_Add_File->trigger();
    // Once means once per load: appending the same file reports it again, which makes two messages
    // in all.
    EXPECT_EQ(Platform::RecordedMessages().size(), 2u);
}

TEST_F(FileCommandTest, FileNamedInShiftJisOpensAndSavesUnderItsOwnBytes)
{
    const std::string path = dir.Path() + "/" + S("メモ帳.txt");
    WriteBytes(path, MemoFileBytes({{"よ", "予定", "歯医者"}}));
    Store.RebuildIndex();
    // Built here without Open, with the file name handed over as raw bytes. The index, the showing
    // of the window and the pumping of events therefore have to be done by hand around it.
    window.Window() = std::make_unique<FormMain>(FormMain::FileNameBytes {path});
    FormMain* f = window.get();
    f->show();
    Pump();
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    EXPECT_EQ(Store.VisibleCount, 1);
    // The caption shows the name in readable form, while CurrentFilePath keeps the bytes as they
    // are on disk. Saving has to use the latter, or it would create a second file.
    EXPECT_EQ(f->windowTitle(), Title(dir.Path() + "/メモ帳.txt"));
    ASSERT_EQ(f->CurrentFilePath, path);

    Store.Record[0].Text = S("図書館");
    f->Dirty = true;
    f->Menu_Save->trigger();
    EXPECT_FALSE(f->Dirty);
    EXPECT_EQ(ReadBytes(path), MemoFileBytes({{"よ", "予定", "図書館"}}));
    // Beside it only its kept version, under the same bytes.
    std::vector<std::string> names = TestSupport::DirEntries(dir.Path());
    // A folder is listed in no fixed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {S("メモ帳.txt"), S("メモ帳.txt") + "~"}))
        << "no file under another name";
}

TEST(MainCaptionTest, RunningCopiesTellFileNamesApartByTheirBytes)
{
    // UTF-8 names: the caption, as ever.
    EXPECT_EQ(CaptionKey("memo.txt"), U8("MEMO (memo.txt)"));
    EXPECT_EQ(CaptionKey("メモ.txt"), U8("MEMO (メモ.txt)"));
    EXPECT_EQ(CaptionKey(""), U8("MEMO (無題)"));
    // Names shown alike (both undecodable bytes) stay apart, and apart from a UTF-8 name.
    const std::string a = "\xFF"
                          "a",
                      b = "\xFE"
                          "a";
    // The literals above are split after the escape because a is a hex digit: written together, it
    // would be read as part of \xFF. Shown as text the two names look the same, so the visible
    // caption cannot tell them apart.
    EXPECT_EQ(ShownFileName(a), ShownFileName(b));
    EXPECT_NE(CaptionKey(a), CaptionKey(b));
    // The same bytes must give the same key every time, or two copies with one file open would not
    // be recognised as such.
    EXPECT_EQ(CaptionKey(a), CaptionKey(a));
    EXPECT_NE(CaptionKey(S("メモ.txt")), CaptionKey("メモ.txt"));
    // The readable form is the same for both encodings of the name; only the key keeps them apart.
    EXPECT_EQ(ShownFileName(S("メモ.txt")), U8("メモ.txt"));
}

// The filter chosen picks the format; the bytes are those of palnote-cli export,
// and a secret memo is in them only while the secret memos are shown.
TEST_F(FileCommandTest, ExportWritesWhatPalnoteCliExportWrites)
{
    const std::string memos = dir.File("memos.txt");
    WriteBytes(memos,
               MemoFileBytes({{"あ", "仕事", "会議\x1f三時 *強調* # 見出し"},
                              {"あ", "仕事", "給与", true},
                              {"か", "買い物", "牛乳\t\"卵\""}}));
    FormMain* f = Open();
    // Loads straight into the Store, past the Open command, so the collection has no name and no
    // question is asked.
    ASSERT_EQ(LoadMemoFile(Store, memos), LoadResult::Loaded);
    // Filter counts from 1, in the order of the dialog's filter string checked below.
    const struct
    {
        int Filter;
        const char* Cli;
        const char* Suffix;
    } formats[] = {{1, "markdown", ".md"}, {2, "json", ".json"}, {3, "tsv", ".tsv"}};
    for (const auto& c : formats) {
        const std::string target = dir.File(std::string("export_") + c.Cli);
        CommonDialog::SetNextFileName(Q(target), c.Filter);
        f->Menu_Export->trigger();
        const Platform::FileDialogSettings s = CommonDialog::LastSettings();
        EXPECT_TRUE(s.Save);
        EXPECT_EQ(s.DialogTitle, U8("エクスポート"));
        EXPECT_EQ(s.Filter, QStringLiteral("Markdown (*.md)|*.md|JSON (*.json)|*.json|TSV (*.tsv)|*.tsv|"));
        EXPECT_TRUE(s.OverwritePrompt);
        // A name without a suffix gets the chosen format's.
        const std::string written = target + c.Suffix;
        // The command-line program reads the original file, not the window's Store, so equal
        // output also shows that nothing was lost by loading.
        const ProcessResult cli = RunProcess({PALNOTE_CLI_PATH, "export", "--format", c.Cli, memos}, "", dir.Path());
        ASSERT_EQ(cli.ExitCode, 0) << cli.Err;
        EXPECT_EQ(ReadBytes(written), cli.Out) << c.Cli;
        // The text of the secret memo must be missing. Comparing with the program alone would not
        // notice if both gave it away.
        EXPECT_EQ(ReadBytes(written).find(U8("給与").toStdString()), std::string::npos) << c.Cli;
    }

    Store.SecretShown = true;
    // The flag alone does not bring the memo into the visible set; the index has to be rebuilt
    // after it changes.
    Store.RebuildIndex();
    CommonDialog::SetNextFileName(Q(dir.File("shown.json")), 2);
    f->Menu_Export->trigger();
    EXPECT_NE(ReadBytes(dir.File("shown.json")).find("\"secret\": true, \"text\": \"給与\""), std::string::npos);
    // An export is a copy in another format, not a save, and leaves the mark for unsaved changes
    // alone.
    EXPECT_FALSE(f->Dirty);
    EXPECT_TRUE(Platform::RecordedMessages().empty());
}

// An extension typed for a known format, in any case, picks that format over the
// filter; any other extension keeps the filter's format and the name as typed.
TEST_F(FileCommandTest, ExportTakesTheFormatOfATypedExtensionOverTheFilter)
{
    const std::string memos = dir.File("memos.txt");
    WriteBytes(memos, MemoFileBytes({{"あ", "仕事", "会議\x1f三時"}, {"か", "買い物", "牛乳\t卵"}}));
    FormMain* f = Open();
    ASSERT_EQ(LoadMemoFile(Store, memos), LoadResult::Loaded);
    // The expected output of each format, fetched once and then used for all the names below.
    std::map<std::string, std::string> cliBytes;
    for (const char* format : {"markdown", "json", "tsv"}) {
        const ProcessResult cli = RunProcess({PALNOTE_CLI_PATH, "export", "--format", format, memos}, "", dir.Path());
        ASSERT_EQ(cli.ExitCode, 0) << cli.Err;
        cliBytes[format] = cli.Out;
    }
    // In exp3.tsv the extension wins over filter 1 (Markdown), and upper.MD shows that case does
    // not matter. notes.txt has an unknown extension, so filter 2 makes it JSON. The names all
    // differ, so no check can pass on a file written by an earlier row.
    const struct
    {
        const char* Name;
        int Filter;
        const char* Format;
    } cases[] = {
        {"exp3.tsv", 1, "tsv"},    {"exp.json", 3, "json"}, {"exp.md", 2, "markdown"}, {"upper.MD", 3, "markdown"},
        {"mixed.Json", 1, "json"}, {"sheet.TSV", 2, "tsv"}, {"notes.txt", 2, "json"},  {"plain.md", 1, "markdown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        CommonDialog::SetNextFileName(Q(dir.File(c.Name)), c.Filter);
        f->Menu_Export->trigger();
        EXPECT_EQ(ReadBytes(dir.File(c.Name)), cliBytes[c.Format]);
    }
    // Each name was written as typed, never with a second extension.
    for (const auto& c : cases) {
        // With notes.txt, for example, notes.txt.json must not exist, although JSON was the format
        // chosen.
        for (const char* suffix : {".md", ".json", ".tsv"}) {
            EXPECT_FALSE(FileExists(dir.File(c.Name + std::string(suffix)))) << c.Name << suffix;
        }
    }
    EXPECT_TRUE(Platform::RecordedMessages().empty());
}

TEST_F(FileCommandTest, ExportThatCannotBeWrittenSaysSoAndCancelWritesNothing)
{
    FormMain* f = OpenWithMemos();
    CommonDialog::SetNextCancel();
    f->Menu_Export->trigger();
    // The settings file may or may not have been written by now, so both states are accepted;
    // anything else would come from the cancelled export.
    EXPECT_TRUE(DirEntries(dir.Path()) == std::vector<std::string> {"palnote.ini"} || DirEntries(dir.Path()).empty());

    // The folder is missing, so the export cannot create its file.
    const std::string target = dir.File("nodir/out.md");
    CommonDialog::SetNextFileName(Q(target), 1);
    f->Menu_Export->trigger();
    // One message in all, so the cancelled export before it said nothing.
    ASSERT_EQ(MessageTexts().size(), 1u);
    // rfind with position 0 matches only at the very start. The system's reason follows after the
    // last line break and is left open.
    EXPECT_EQ(MessageTexts()[0].rfind("ファイルを保存できませんでした\n" + target + "\n", 0), 0u) << MessageTexts()[0];
}

// Each save keeps what the file held before as NAME~; Backup=0 in palnote.ini turns it off.
TEST_F(FileCommandTest, SaveKeepsTheOldFileAsNameTildeUnlessBackupIsOff)
{
    for (const bool off : {false, true}) {
        SCOPED_TRACE(off ? "Backup=0" : "default");
        FormMain* f = off ? Open(QString(), "[Option]\r\nBackup=0\r\n") : Open();
        // Each round has its own file names, so a NAME~ left by the first round cannot be taken
        // for one made with Backup=0.
        const std::string path = GoodFile(off ? "off.txt" : "on.txt");
        const std::string old = ReadBytes(path);
        PutMemo({"か", "買い物", "牛乳"});
        Store.RebuildIndex();
        // Names the window's collection without loading the file, so the Store still holds just
        // the one new memo and the save is bound to change the file's contents.
        f->CurrentFileName = Q(path);
        ASSERT_TRUE(f->Menu_Save_Click());
        EXPECT_EQ(FileExists(path + "~"), !off);
        if (!off) {
            // The kept version must hold the bytes from before the save, not a second copy of the
            // new ones.
            EXPECT_EQ(ReadBytes(path + "~"), old);
        }
        EXPECT_NE(ReadBytes(path), old);

        const std::string other = dir.File(off ? "as_off.txt" : "as_on.txt");
        // Any content will do: the old file is kept byte for byte and need not be a memo file.
        WriteBytes(other, "before");
        CommonDialog::SetNextFileName(Q(other));
        ASSERT_TRUE(f->Menu_Save_As_Click());
        // Save As over an existing file obeys the same setting as Save.
        EXPECT_EQ(FileExists(other + "~"), !off);
        if (!off) {
            EXPECT_EQ(ReadBytes(other + "~"), "before");
        }
        w.reset();
        // A fresh Store, or the second round would start with the memo of the first.
        Store = MemoStore();
    }
}
