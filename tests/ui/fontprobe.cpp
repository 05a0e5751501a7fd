// Starts the main window under the fontconfig setup it is given (FONTCONFIG_FILE)
// and prints what the memo font test checks, one fact a line:
//     family NAME            the memo font's family
//     fixed NAME             the system's fixed font
//     list MODE WIDTH        a list mode (all, category, and full: the all list
//                            with more lines than it shows) and the list's inner width
//     ink RIGHT              per line in view: one past the rightmost dark pixel
// The font database is read once a process, so each setup needs a process of its own.
#include "store/memostore.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/qt_modal.h"
#include "ui/formmain.h"
#include "ui/twips.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QListWidget>
#include <cstdio>

namespace {

const TestSupport::MemoSpec Memos[] = {
    {"あ", "仕事", "WWWWWWWWWWWWWWWWWWWWWWWW"},
    {"か", "abc", "漢字漢字漢字漢字漢字漢字"},
    {"さ", "ｶｲｼｬ", "ｱｲｳｴｵｶｷｸｹｺｱｲｳｴｵｶｷｸｹｺｱｲｳｴ"},
    {"た", "買い物リスト", "Mix混合ﾐｯｸｽ1234あいう"},
    {"な", "漢字漢字漢字漢字漢字", "iiiiiiiiiiiiiiiiiiiiiiii"},
    {"は", "ﾒﾓ memo メモ", "　全角空白と ascii"},
};

// One past the rightmost pixel darker than mid grey in each line of the list.
void PrintInk(QListWidget* list)
{
    list->selectionModel()->clear();
    list->clearFocus();
    TestSupport::Pump();
    const QImage image = list->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    for (int row = 0; row < list->count(); ++row) {
        const QRect r = list->visualItemRect(list->item(row));
        if (r.bottom() >= list->viewport()->height()) {
            break;
        }
        int right = 0;
        for (int x = static_cast<int>(image.width()) - 1; x >= 0 && right == 0; --x) {
            for (int y = static_cast<int>(r.top() * ratio); y < static_cast<int>((r.bottom() + 1) * ratio); ++y) {
                if (qGray(image.pixel(x, y)) < 128) {
                    right = static_cast<int>((x + 1) / ratio);
                    break;
                }
            }
        }
        std::printf("ink %d\n", right);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    std::printf("family %s\n", QFontInfo(MemoFont()).family().toStdString().c_str());
    std::printf("fixed %s\n",
                QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family().toStdString().c_str());

    TestSupport::MainWindow w(std::string(), TestSupport::MainWindow::Start::Later);
    for (const TestSupport::MemoSpec& m : Memos) {
        TestSupport::PutMemo(m);
    }
    FormMain* f = w.Open();
    for (const auto& [mode, name] : {std::pair {ModeAllList, "all"}, std::pair {ModeCategoryList, "category"}}) {
        TestSupport::ShowListMode(f, mode);
        std::printf("list %s %d\n", name, f->List1->viewport()->width());
        PrintInk(f->List1);
    }
    // Lines of all 28 columns, first in the list, and too many of them for its height.
    for (int i = 0; i < 30; ++i) {
        TestSupport::PutMemo({"　", "未分類", "分類コードを決めずに書いたメモ"});
    }
    Store.RebuildIndex();
    TestSupport::ShowListMode(f, ModeAllList);
    std::printf("list full %d\n", f->List1->viewport()->width());
    PrintInk(f->List1);
    return 0;
}
