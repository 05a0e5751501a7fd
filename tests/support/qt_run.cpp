// The QApplication and the run of tests that need one (offscreen unless told).
#include "tests/support/dialogs.h"
#include "tests/support/qt_main.h"

#include "platform/qt/dialogs.h"
#include "platform/qt/helpviewer.h"
#include "tests/support/qt_modal.h"
#include "tests/support/state.h"
#include "ui/formmain.h"
#include "ui/formsr.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// The window seams back as a fresh program has them.
void ResetWindowState()
{
    // Answers one test scripted but never used must not reach the dialogs of the next.
    TestSupport::ScriptedFileDialog::ClearScript();
    TestSupport::ScriptedInputBox::ClearScript();
    // With a RealDialogs alive, nullopt lets the real box open for a queued modal action to
    // answer. Otherwise the test fails at once, and the null string returned stands in for an
    // answer, so the command under test goes on instead of waiting.
    TestSupport::ScriptedInputBox::SetUnscriptedHandler(
        [](const QString& prompt, const QString&) -> std::optional<QString> {
            if (TestSupport::RealDialogs::Allowed()) {
                return std::nullopt;
            }
            ADD_FAILURE() << "input box nobody scripted: \"" << prompt.toStdString() << "\"";
            return QString();
        });
    TestSupport::ScriptedFileDialog::SetUnscriptedHandler(
        [](const Platform::FileDialogSettings& settings) -> std::optional<QString> {
            if (TestSupport::RealDialogs::Allowed()) {
                return std::nullopt;
            }
            ADD_FAILURE() << "file dialog nobody scripted: \"" << settings.DialogTitle.toStdString() << "\"";
            return QString();
        });
    TestSupport::ClearModalActions();
    SetHelpDirs({});
}

} // namespace

int TestSupport::RunQtTests(int argc, char** argv)
{
    // QApplication picks its platform plugin while it is constructed, so the variable has to be
    // set before that. A non-empty value from the caller is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Must be registered before RUN_ALL_TESTS, or the first test would start without the window
    // seams reset.
    TestSupport::AddModuleStateReset(ResetWindowState);
    TestSupport::ResetModuleStateAroundEachTest();
    return RUN_ALL_TESTS();
}
