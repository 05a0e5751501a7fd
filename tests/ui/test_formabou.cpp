// The about box.
#include "platform/messagebox.h"
#include "platform/qt/qtext.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/messagebox.h"
#include "tests/support/qt_modal.h"
#include "ui/formabou.h"
#include "ui/formmain.h"
#include "ui/twips.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <fstream>
#include <string>

using namespace TestSupport;

namespace {

// Checks the about box and its icon: what the box shows when opened from the help menu, what
// clicking its picture does, and that the picture is read without an image plugin. The first check
// runs inside a queued modal handler, while the second shows a box of its own without a modal loop
// so that it can send clicks and keys directly. The last looks for plugin libraries in the memory
// map of the test process.
bool ImagePluginLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/imageformats/") != std::string::npos) {
            return true;
        }
    }
    return false;
}

class FormAboutTest : public MainWindowTest
{
};

} // namespace

TEST_F(FormAboutTest, ShowsNameIconAndOpensModallyFromTheHelpMenu)
{
    FormMain* f = Open();
    bool seen = false;
    OnNextModal([&](QWidget* d) {
        auto* about = qobject_cast<FormAbout*>(d);
        ASSERT_NE(about, nullptr);
        // Set after the cast is checked, as a failed ASSERT leaves only this lambda and the test
        // body runs on.
        seen = true;
        EXPECT_EQ(about->windowTitle(), U8("PALNOTEについて"));
        EXPECT_EQ(about->Label1->text(), QStringLiteral("PALNOTE for Windows v1.01"));
        EXPECT_EQ(about->Label3->text(), U8("SHARPのDBｰZとリンクできます"));
        EXPECT_EQ(about->Command1->text(), QStringLiteral("OK"));
        EXPECT_TRUE(about->Command1->isDefault());
        ASSERT_FALSE(about->Image1->pixmap().isNull());
        EXPECT_EQ(about->Image1->pixmap().size(), QSize(32, 32));
        EXPECT_EQ(about->Image1->size(), QSize(32, 32));
        about->Command1->click();
    });
    f->Menu_About->trigger();
    EXPECT_TRUE(ModalWasHandled());
    EXPECT_TRUE(seen);
}

TEST_F(FormAboutTest, EveryClickOnTheIconShowsTheMessage)
{
    Open();
    FormAbout about(nullptr, w->Scale);
    about.show();
    Pump();
    MouseClick(about.Image1, QPoint(10, 10));
    MouseClick(about.Image1, QPoint(20, 20));
    // Two clicks must record two messages, so the message is not limited to the first click.
    ASSERT_EQ(Platform::RecordedMessages().size(), 2u);
    for (const auto& m : Platform::RecordedMessages()) {
        EXPECT_EQ(m.Text, "94/12/1作成  あぁー　眠い(-_-;)");
        EXPECT_EQ(m.Flags, Platform::vbExclamation);
        EXPECT_EQ(m.Title, "PALNOTE");
        EXPECT_TRUE(m.Beeped);
    }
    EXPECT_TRUE(about.isVisible());
    Key(&about, Qt::Key_Return); // Enter is OK
    EXPECT_FALSE(about.isVisible());
}

// The icon is a PNG, which Qt reads itself: a guessing reader would load every
// image plugin installed at each start.
TEST(IconPictureTest, IsReadWithoutLoadingAnImagePlugin)
{
    // A plugin loaded earlier in the same process would still be mapped and make the last check
    // meaningless.
    ASSERT_FALSE(ImagePluginLoaded()) << "a plugin was loaded before the test";
    const QPixmap picture = PalnotePicture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(32, 32));
    EXPECT_FALSE(ImagePluginLoaded());
}
