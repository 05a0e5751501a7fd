// The windows at fractional scale factors (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS):
// every box keeps its four border lines and no caption is cut. The checks at one
// factor run in this process at whatever factor it was started with; the tests at
// every factor start this program again, or palnote --screenshot, with the factor set.
#include "formats/linkstream.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/qt_grab.h"
#include "ui/boxlabel.h"
#include "ui/formabou.h"
#include "ui/formbunr.h"
#include "ui/formcomo.h"
#include "ui/formdefs.h"
#include "ui/formmain.h"
#include "ui/formmemo.h"
#include "ui/formmove.h"
#include "ui/formsear.h"
#include "ui/formsr.h"
#include "ui/lineshape.h"
#include "ui/memocolumns.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace TestSupport;

namespace {

const char* const Factors[] = {"1.25", "1.5", "1.75", "2"};
const char* const FactorVariables[] = {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"};

int Gray(const QImage& image, int x, int y)
{
    x = std::clamp(x, 0, image.width() - 1);
    y = std::clamp(y, 0, image.height() - 1);
    return qGray(image.pixel(x, y));
}

// Where a side of a control lies in a picture of its window: the device pixels
// across the edge (from outside to inside) at each position along it.
struct Side
{
    const char* Name;
    bool Vertical; // a left or right side: positions run down, depth runs across
    int Edge; // the device pixel of the control's outermost line on this side
    int Inward; // +1 or -1
};

// The border of rect (logical pixels in the window) shows in picture (device pixels,
// ratio dpr) on all four sides: across each edge, within the pixels the outermost
// logical pixel covers, lies a line clearly darker than the control's inside,
// along nine tenths of the middle half of the side. Returns the sides missing.
std::string MissingSides(const QImage& picture, double dpr, const QRect& rect)
{
    const int left = static_cast<int>(std::floor(rect.left() * dpr));
    const int top = static_cast<int>(std::floor(rect.top() * dpr));
    const int right = static_cast<int>(std::ceil((rect.right() + 1) * dpr)) - 1;
    const int bottom = static_cast<int>(std::ceil((rect.bottom() + 1) * dpr)) - 1;
    const Side sides[]
        = {{"left", true, left, 1}, {"right", true, right, -1}, {"top", false, top, 1}, {"bottom", false, bottom, -1}};
    // The outermost logical pixel and the one rounding may add: a line may be drawn in either.
    const int depth = static_cast<int>(std::ceil(dpr)) + 1;
    std::string missing;
    for (const Side& s : sides) {
        const int from = s.Vertical ? top : left;
        const int to = s.Vertical ? bottom : right;
        const int length = to - from;
        int without = 0;
        int samples = 0;
        for (int along = from + length / 4; along <= to - length / 4; ++along) {
            auto at
                = [&](int across) { return s.Vertical ? Gray(picture, across, along) : Gray(picture, along, across); };
            int darkest = 255;
            for (int d = 0; d < depth; ++d) {
                darkest = std::min(darkest, at(s.Edge + s.Inward * d));
            }
            // The inside: its lightest of a few pixels, so that a text cursor or a letter is not taken for it.
            int inside = 0;
            for (int d = depth + 1; d <= depth + 3; ++d) {
                inside = std::max(inside, at(s.Edge + s.Inward * d));
            }
            ++samples;
            if (darkest > inside - 30) {
                ++without;
            }
        }
        if (samples > 0 && without * 10 > samples) {
            missing += std::string(missing.empty() ? "" : ", ") + s.Name;
        }
    }
    return missing;
}

// The controls framed by lines of their own: boxes, text fields, buttons, combo boxes.
// A sunken panel (the lists and text panes) is light on two sides by design.
bool IsFramed(const QWidget* w)
{
    if (qobject_cast<const LineShape*>(w) || qobject_cast<const QComboBox*>(w->parentWidget())) {
        return false;
    }
    if (qobject_cast<const QPushButton*>(w) || qobject_cast<const QComboBox*>(w) || qobject_cast<const BoxLabel*>(w)) {
        return true;
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        return edit->hasFrame();
    }
    const auto* frame = qobject_cast<const QFrame*>(w);
    return frame && frame->frameWidth() > 0 && frame->frameShadow() == QFrame::Plain
        && frame->frameShape() != QFrame::HLine && frame->frameShape() != QFrame::VLine;
}

struct Control
{
    QString Name;
    QRect Rect; // logical pixels in the window
};

std::vector<Control> FramedControls(QWidget* window)
{
    std::vector<Control> found;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isVisibleTo(window) && IsFramed(w) && w->width() > 4 && w->height() > 4) {
            const QString name
                = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
            found.push_back({name, QRect(w->mapTo(window, QPoint(0, 0)), w->size())});
        }
    }
    return found;
}

// Each framed control of window, in a picture of it, keeps its four sides.
void ExpectFramesKept(const QImage& picture, double dpr, const std::vector<Control>& controls, const QString& where)
{
    for (const Control& c : controls) {
        EXPECT_EQ(MissingSides(picture, dpr, c.Rect), "")
            << where.toStdString() << ": " << c.Name.toStdString() << " at " << c.Rect.x() << "," << c.Rect.y() << " "
            << c.Rect.width() << "x" << c.Rect.height() << ", scale " << dpr;
    }
}

// Each straight line shape of window shows in its own colour along the middle
// half of its length, within a device pixel of where it lies.
void ExpectLinesKept(const QImage& picture, double dpr, QWidget* window, const QString& where)
{
    for (LineShape* line : window->findChildren<LineShape*>()) {
        const QRect r(line->mapTo(window, QPoint(0, 0)), line->size());
        if (!line->isVisibleTo(window) || (r.width() > line->BorderWidth() && r.height() > line->BorderWidth())) {
            continue;
        }
        const int left = static_cast<int>(std::floor(r.left() * dpr)) - 1;
        const int top = static_cast<int>(std::floor(r.top() * dpr)) - 1;
        const int right = static_cast<int>(std::ceil((r.right() + 1) * dpr));
        const int bottom = static_cast<int>(std::ceil((r.bottom() + 1) * dpr));
        const bool vertical = r.height() > r.width();
        const int from = vertical ? top : left;
        const int to = vertical ? bottom : right;
        const int gray = qGray(line->Color().rgb());
        int without = 0;
        for (int along = from + (to - from) / 4; along <= to - (to - from) / 4; ++along) {
            bool seen = false;
            for (int across = vertical ? left : top; across <= (vertical ? right : bottom); ++across) {
                const int g = vertical ? Gray(picture, across, along) : Gray(picture, along, across);
                seen = seen || std::abs(g - gray) <= 8;
            }
            without += seen ? 0 : 1;
        }
        EXPECT_EQ(without, 0) << where.toStdString() << ": line " << line->objectName().toStdString() << " at " << r.x()
                              << "," << r.y() << " " << r.width() << "x" << r.height() << ", scale " << dpr;
    }
}

QString Plain(QString caption)
{
    caption.remove(QLatin1Char('&'));
    return caption;
}

// The room a caption has in its control, and the caption's own size.
struct Caption
{
    QString Text;
    QRect Room;
};

std::vector<std::pair<QWidget*, Caption>> Captions(QWidget* window)
{
    std::vector<std::pair<QWidget*, Caption>> found;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->text().isEmpty() && !label->wordWrap() && label->textFormat() != Qt::RichText) {
                found.push_back({w, {label->text(), label->contentsRect()}});
            }
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(button);
            found.push_back({w, {button->text(), w->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, w)}});
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(check);
            opt.text = check->text();
            found.push_back({w, {check->text(), w->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, w)}});
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(radio);
            opt.text = radio->text();
            found.push_back({w, {radio->text(), w->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, w)}});
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            // The title may take the box's width less its frame's corners.
            found.push_back({w, {group->title(), group->rect().adjusted(2, 0, -2, 0)}});
        }
    }
    return found;
}

void ExpectCaptionsFit(QWidget* window, const QString& where)
{
    for (const auto& [w, caption] : Captions(window)) {
        const QString text = Plain(caption.Text);
        if (text.isEmpty()) {
            continue;
        }
        const QFontMetrics fm(w->font());
        // Every line of a caption, at the font's real advance at this scale.
        int width = 0;
        int height = 0;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            width = std::max(width, fm.horizontalAdvance(line));
            height += fm.tightBoundingRect(line).height();
        }
        EXPECT_LE(width, caption.Room.width())
            << where.toStdString() << ": \"" << text.toStdString() << "\" (" << w->objectName().toStdString()
            << ") is cut: " << width << " wide in " << caption.Room.width();
        EXPECT_LE(height, caption.Room.height()) << where.toStdString() << ": \"" << text.toStdString()
                                                 << "\" is cut: " << height << " high in " << caption.Room.height();
    }
}

// Every window of the program once, built over the main window as its command
// would, and handed to check; closed afterwards.
class EveryWindow : public MainWindowTest
{
protected:
    void ForEachWindow(const std::function<void(QWidget*, const QString&)>& check)
    {
        PutStandardMemos();
        FormMain* main = Open();
        Pump(main);
        check(main, QStringLiteral("FormMain"));
        main->Lists.CurrentPosition = 0;
        const std::vector<std::pair<QString, std::function<QWidget*()>>> dialogs = {
            {QStringLiteral("FormMemo add"),
             [&] {
                 main->MemoDialogMode = 0;
                 return new FormMemo(main);
             }},
            {QStringLiteral("FormMemo modify"),
             [&] {
                 main->MemoDialogMode = 1;
                 return new FormMemo(main);
             }},
            {QStringLiteral("FormBunrui"), [&] { return new FormBunrui(main, false); }},
            {QStringLiteral("FormSearch"), [&] { return new FormSearch(main); }},
            {QStringLiteral("FormMoveMsg"), [&] { return new FormMoveMsg(main); }},
            {QStringLiteral("FormDefSet"), [&] { return new FormDefSet(main); }},
            {QStringLiteral("FormComOption"), [&] { return new FormComOption(main); }},
            {QStringLiteral("FormAbout"), [&] { return new FormAbout(main, main->Scale); }},
            {QStringLiteral("FormSR receive"), [&] { return NewFormSR(main, LinkReceiving); }},
            {QStringLiteral("FormSR send"), [&] { return NewFormSR(main, LinkSendingAll); }},
        };
        for (const auto& [name, make] : dialogs) {
            QPointer<QWidget> d = make();
            d->show();
            Pump(d);
            check(d, name);
            if (d) {
                d->hide();
                delete d;
            }
            main->Link.LinkState = LinkIdle;
        }
    }

    static QWidget* NewFormSR(FormMain* main, int16_t mode)
    {
        main->Link.LinkState = mode;
        main->Link.CancelFlag = 0;
        auto* sr = new FormSR(main, main->Scale, main->Link);
        sr->Form_Load();
        return sr;
    }

    static void Pump(QWidget* w)
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        (void)QTest::qWaitForWindowExposed(w, 1000);
    }
};

TEST_F(EveryWindow, KeepsTheBordersOfItsBoxesAtThisScale)
{
    ForEachWindow([](QWidget* window, const QString& name) {
        const QPixmap picture = window->grab();
        const QString file = QStringLiteral("%1-%2.png")
                                 .arg(QString(name).replace(QLatin1Char(' '), QLatin1Char('-')))
                                 .arg(picture.devicePixelRatio());
        GrabIfAsked(window, file.toUtf8().constData());
        ExpectFramesKept(picture.toImage(), picture.devicePixelRatio(), FramedControls(window), name);
        ExpectLinesKept(picture.toImage(), picture.devicePixelRatio(), window, name);
    });
}

TEST_F(EveryWindow, ShowsEveryCaptionWholeAtThisScale)
{
    ForEachWindow([](QWidget* window, const QString& name) { ExpectCaptionsFit(window, name); });
}

// A full list: its scroll bar sits beside the 28 columns of a line, inside the
// list's frame, and every border and line of the window still shows.
TEST_F(EveryWindow, MainListKeepsItsColumnsBesideTheScrollBarAtThisScale)
{
    for (int i = 0; i < 30; ++i) {
        PutMemo({"　", "未分類", "分類コードを決めずに書いたメモ"});
    }
    FormMain* main = Open();
    Pump(main);
    QListWidget* list = main->List1;
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_GE(list->viewport()->width(), std::ceil(28 * ColumnWidth(list->font())));
    const QPixmap picture = main->grab();
    GrabIfAsked(main, "FormMain-full-list.png");
    ExpectFramesKept(picture.toImage(), picture.devicePixelRatio(), FramedControls(main), QStringLiteral("full list"));
    ExpectLinesKept(picture.toImage(), picture.devicePixelRatio(), main, QStringLiteral("full list"));
}

// This program again, running only the tests at one scale, with the factor set.
ProcessResult RunAtFactor(const char* variable, const char* factor)
{
    const std::string self = QDir(QStringLiteral("/proc/self/exe")).canonicalPath().toStdString();
    return RunProcess({"/usr/bin/env", std::string(variable) + "=" + factor, "QT_QPA_PLATFORM=offscreen", self,
                       "--gtest_filter=EveryWindow.*AtThisScale"});
}

TEST(ScaleFactors, EveryWindowKeepsItsBordersAndCaptionsAtEachFactor)
{
    for (const char* variable : FactorVariables) {
        for (const char* factor : Factors) {
            const ProcessResult r = RunAtFactor(variable, factor);
            EXPECT_EQ(r.ExitCode, 0) << variable << "=" << factor << "\n" << r.Out << r.Err;
        }
    }
}

TEST_F(EveryWindow, ScreenshotKeepsTheBordersOfTheMainWindowAtEachFactor)
{
    // The rectangles of the controls at 1.0; a factor scales the picture, not the layout.
    const std::string sample = PALNOTE_SOURCE_DIR "/examples/sample.txt";
    FormMain* main = Open(QString::fromStdString(sample));
    const std::vector<Control> controls = FramedControls(main);
    const QSize logical = main->size();
    ASSERT_FALSE(controls.empty());
    TempDir dir;
    for (const char* variable : FactorVariables) {
        for (const char* factor : Factors) {
            const std::string picture = dir.File(std::string("main-") + factor + ".png");
            const ProcessResult r
                = RunProcess({"/usr/bin/env", std::string(variable) + "=" + factor, "QT_QPA_PLATFORM=offscreen",
                              PALNOTE_GUI_PATH, "--screenshot", picture, sample},
                             std::string(), dir.Path());
            ASSERT_EQ(r.ExitCode, 0) << r.Err;
            const QImage image(QString::fromStdString(picture));
            const double dpr = std::atof(factor);
            ASSERT_EQ(image.width(), std::lround(logical.width() * dpr)) << variable << "=" << factor;
            ASSERT_EQ(image.height(), std::lround(logical.height() * dpr)) << variable << "=" << factor;
            const QString where = QString::fromLatin1(variable) + "=" + factor;
            ExpectFramesKept(image, dpr, controls, where);
            ExpectLinesKept(image, dpr, main, where);
        }
    }
}

} // namespace
