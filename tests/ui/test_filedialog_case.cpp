// The open dialog's default extension finds a file whatever the capitals of its extension.
#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "tests/support/dialogs.h"
#include "tests/support/fixtures.h"
#include "tests/support/messagebox.h"
#include "tests/support/qt_modal.h"

#include <QFileDialog>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

// Types a name into the real open dialog and returns the path it hands back. The handler is queued
// before Show is called, because it has to act while Show is still running the dialog. The test
// writes one file with a small-letter extension and one with a capital one, then compares each
// returned path with the file's own spelling.
QString Typed(const Platform::FileDialogSettings& s, const std::string& dir, const QString& typed)
{
    RealDialogs real;
    OnNextModal([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        d->setDirectory(QString::fromStdString(dir));
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(typed);
        // QFileDialog::accept is a protected slot, so it is reached by name through the
        // meta-object system.
        QMetaObject::invokeMethod(d, "accept");
    });
    int error = 0;
    const QString chosen = Platform::CommonDialog::Show(nullptr, s, &error);
    EXPECT_TRUE(ModalWasHandled());
    return chosen;
}

TEST(FileDialogCase, NameWithoutExtensionFindsTheFileInAnyCapitals)
{
    Platform::StartRecording();
    TestSupport::ScriptedFileDialog::ClearScript();
    TempDir dir;
    WriteBytes(dir.File("memo.txt"), "x");
    WriteBytes(dir.File("exact.TXT"), "x");
    Platform::FileDialogSettings s;
    s.DialogTitle = QStringLiteral("ファイルを開く");
    s.Filter = QStringLiteral("Text File (*.TXT)|*.TXT|All Files (*.*)|*.*|");
    s.FilterIndex = 2;
    s.DefaultExt = QStringLiteral("TXT");

    // Joining memo and TXT gives memo.TXT, which was not written; the path expected is that of
    // memo.txt.
    EXPECT_EQ(Typed(s, dir.Path(), QStringLiteral("memo")), QString::fromStdString(dir.File("memo.txt")));
    EXPECT_EQ(Typed(s, dir.Path(), QStringLiteral("exact")), QString::fromStdString(dir.File("exact.TXT")));
    EXPECT_EQ(Typed(s, dir.Path(), QStringLiteral("memo.txt")), QString::fromStdString(dir.File("memo.txt")));
    Platform::StopRecording();
}

} // namespace
