// The memo font under fontconfig setups that hide fonts, each in a window of its
// own process (the probe), and the list lines drawn in whatever font it chose.
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "ui/formmain.h"
#include "ui/memocolumns.h"
#include "ui/twips.h"

#include <QFont>
#include <QImage>
#include <QListWidget>
#include <QString>
#include <QStyledItemDelegate>
#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Filled by RunProbe from the probe's text output, one "key value" line at a time; a key that
// never appears leaves its field empty.
struct ProbeReport
{
    std::string Family;
    std::string Fixed;
    struct List
    {
        std::string Mode;
        int Width = 0;
        // One entry per row in output order, each the pixel where that row's drawing ends, to be
        // compared with Width.
        std::vector<int> Ink;
    };
    std::vector<List> Lists;
};

// A fonts.conf that is the system's with the given fonts rejected (fontconfig patterns or file globs).
std::string WriteFontsConf(const TestSupport::TempDir& dir, const std::vector<std::string>& families,
                           const std::vector<std::string>& files)
{
    // The system's own configuration is included first, so only the fonts rejected below differ
    // from it. With ignore_missing, a machine without that file still gets a valid configuration.
    std::string conf = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                       "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                       "  <selectfont><rejectfont>\n";
    for (const std::string& family : families) {
        conf += "    <pattern><patelt name=\"family\"><string>" + family + "</string></patelt></pattern>\n";
    }
    for (const std::string& file : files) {
        conf += "    <glob>" + file + "</glob>\n";
    }
    conf += "  </rejectfont></selectfont>\n</fontconfig>\n";
    // The name is fixed, so calls with the same dir share one path, and a configuration holds only
    // until the next call.
    const std::string path = dir.File("fonts.conf");
    TestSupport::WriteBytes(path, conf);
    return path;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// fc-list's answer under the current FONTCONFIG_FILE: the files, or the first family, of the Japanese fonts.
std::vector<std::string> JapaneseFonts(const char* element)
{
    // fc-list runs as a new process, so it reads FONTCONFIG_FILE as it stands at the time of the
    // call.
    const TestSupport::ProcessResult r = TestSupport::RunProcess({"/usr/bin/fc-list", ":lang=ja", element});
    std::vector<std::string> out;
    for (std::string line : Lines(r.Out)) {
        // A font can list several family names separated by commas, and the first one is kept.
        // Without a comma, find returns npos and the whole line stays.
        line = line.substr(0, line.find(','));
        // With "file", fc-list ends each path with a colon and a space: "/fonts/a.ttf: " becomes
        // "/fonts/a.ttf", which can serve as a glob.
        out.push_back(line.substr(0, line.find_last_not_of(" :") + 1));
    }
    return out;
}

// Callers set FONTCONFIG_FILE before this call, as the probe picks its fonts at its own start. A
// bad exit code is recorded without stopping, and whatever was printed is still parsed.
ProbeReport RunProbe()
{
    const TestSupport::ProcessResult r = TestSupport::RunProcess({PALNOTE_FONT_PROBE});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    ProbeReport report;
    for (const std::string& line : Lines(r.Out)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        // The rest of the line is taken whole because family names may contain spaces: "family VL
        // Gothic" gives the key "family" and the value "VL Gothic".
        std::string rest;
        std::getline(in >> std::ws, rest);
        if (key == "family") {
            report.Family = rest;
        } else if (key == "fixed") {
            report.Fixed = rest;
        } else if (key == "list") {
            ProbeReport::List list;
            std::istringstream fields(rest);
            fields >> list.Mode >> list.Width;
            report.Lists.push_back(list);
        } else if (key == "ink" && !report.Lists.empty()) {
            // An ink line belongs to the list line most recently read, so the order of the output
            // matters; ink before the first list is dropped.
            report.Lists.back().Ink.push_back(std::stoi(rest));
        }
    }
    return report;
}

bool Contains(const std::vector<std::string>& list, const std::string& s)
{
    return std::find(list.begin(), list.end(), s) != list.end();
}

class MemoFontTest : public ::testing::Test
{
protected:
    // Both fonts are needed: IPAGothic so that hiding it has an effect, VL Gothic so that a
    // Japanese font is left afterwards.
    void SetUp() override
    {
        const std::vector<std::string> families = JapaneseFonts("family");
        if (!Contains(families, "IPAGothic") || !Contains(families, "VL Gothic")) {
            PALNOTE_SKIP_WITHOUT_COMPONENT("needs IPAGothic and VL Gothic (scripts/install-deps.sh installs both)");
        }
    }

    TestSupport::TempDir dir;
};

TEST_F(MemoFontTest, WithoutIPAGothicIsAnotherJapaneseFontThatKeepsTheColumns)
{
    const TestSupport::ScopedEnv env("FONTCONFIG_FILE", WriteFontsConf(dir, {"IPAGothic"}, {}));
    const std::vector<std::string> left = JapaneseFonts("family");
    ASSERT_FALSE(Contains(left, "IPAGothic"));
    const ProbeReport report = RunProbe();
    EXPECT_NE(report.Family, "IPAGothic");
    EXPECT_TRUE(Contains(left, report.Family)) << report.Family;
    // The probe reports only a name, so the font is built again here, at 12 points, to be measured
    // in this process.
    QFont chosen(QString::fromStdString(report.Family));
    chosen.setPointSizeF(12);
    EXPECT_TRUE(KeepsColumns(chosen)) << report.Family;
}

TEST_F(MemoFontTest, WithNoJapaneseFontIsTheSystemFixedFont)
{
    // The file list is an argument, so it is gathered before env changes the variable and still
    // names every Japanese font to reject.
    const TestSupport::ScopedEnv env("FONTCONFIG_FILE", WriteFontsConf(dir, {}, JapaneseFonts("file")));
    ASSERT_TRUE(JapaneseFonts("family").empty());
    const ProbeReport report = RunProbe();
    // Checked separately because two empty strings would pass the comparison below.
    EXPECT_FALSE(report.Family.empty());
    EXPECT_EQ(report.Family, report.Fixed);
}

// In IPAGothic, in the font that stands in for it, and with no Japanese font at
// all: every line ends inside the list, also a line of 28 columns beside the
// scroll bar of a full list, and every category line's "]" ends at the same pixel.
TEST_F(MemoFontTest, ListLinesFitAndTheCodeColumnLinesUpInEveryFont)
{
    struct Setup
    {
        const char* Name;
        std::vector<std::string> Families;
        bool HideJapanese;
    };
    const Setup setups[] = {
        {"system", {}, false},
        {"IPAGothic hidden", {"IPAGothic"}, false},
        {"no Japanese font", {}, true},
    };
    for (const Setup& s : setups) {
        SCOPED_TRACE(s.Name);
        const std::vector<std::string> files = s.HideJapanese ? JapaneseFonts("file") : std::vector<std::string>();
        const TestSupport::ScopedEnv env("FONTCONFIG_FILE", WriteFontsConf(dir, s.Families, files));
        const ProbeReport report = RunProbe();
        ASSERT_EQ(report.Lists.size(), 3u);
        for (const ProbeReport::List& list : report.Lists) {
            SCOPED_TRACE(list.Mode);
            ASSERT_FALSE(list.Ink.empty());
            for (std::size_t row = 0; row < list.Ink.size(); ++row) {
                EXPECT_GT(list.Ink[row], 0) << row;
                EXPECT_LT(list.Ink[row], list.Width) << row << " in " << report.Family;
                if (list.Mode == "category") {
                    EXPECT_EQ(list.Ink[row], list.Ink[0]) << row << " in " << report.Family;
                }
            }
        }
    }
}

} // namespace

namespace {

// In a font that keeps the columns (IPAGothic, as the lists have always been
// drawn), the list paints exactly as a plain list does, selection included.
TEST(MemoColumns, ListInAFontThatKeepsTheColumnsPaintsAsAPlainList)
{
    // The comparison with a plain list holds only for a font that keeps the columns, so any other
    // font skips the test.
    if (!KeepsColumns(MemoFont())) {
        GTEST_SKIP() << "the memo font here does not keep the columns";
    }
    TestSupport::MainWindow w(std::string(), TestSupport::MainWindow::Start::Later);
    w.AddMemo("あ", "仕事", "会議は月曜 10:00 ｶｲｷﾞｼﾂ");
    w.AddMemo("か", "買い物", "牛乳,卵,食パン");
    w.AddMemo("１", "abc", "WWWiii　全角");
    FormMain* f = w.Open();
    for (int16_t mode : {ModeAllList, ModeCategoryList}) {
        SCOPED_TRACE(mode);
        TestSupport::ShowListMode(f, mode);
        QListWidget* list = f->List1;
        // Kept so that it can be put back; setItemDelegate neither deletes the old delegate nor
        // takes ownership of the new one.
        QAbstractItemDelegate* columns = list->itemDelegate();
        const QImage drawn = list->viewport()->grab().toImage();
        QStyledItemDelegate plain;
        list->setItemDelegate(&plain);
        const QImage expected = list->viewport()->grab().toImage();
        // Restored before plain goes out of scope, so the list is not left with a destroyed
        // delegate and the next mode again starts from the list's own.
        list->setItemDelegate(columns);
        EXPECT_TRUE(drawn == expected);
    }
}

} // namespace
