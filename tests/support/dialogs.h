#pragma once
// Scripted file dialogs and input boxes, for tests: installed as the dialogs'
// handlers (platform/qt/dialogs.h), so the programs hold none of it.

#include "platform/qt/dialogs.h"

#include <QString>
#include <functional>
#include <optional>

namespace TestSupport {

class ScriptedFileDialog
{
public:
    // The next Show returns this name (empty = cancel) without a dialog, with
    // this filter chosen (0: the one the settings preselect).
    static void SetNextFileName(const QString& name, int filterIndex = 0);
    static void SetNextCancel();
    // With nothing queued, a name from this handler (empty = cancel) stands in
    // for the dialog (the tests make an unscripted dialog a failure);
    // std::nullopt shows the dialog.
    using UnscriptedHandler = std::function<std::optional<QString>(const Platform::FileDialogSettings& settings)>;
    static void SetUnscriptedHandler(UnscriptedHandler handler);
    static void ClearScript();
    // The settings of the last Show.
    static Platform::FileDialogSettings LastSettings();
};

class ScriptedInputBox
{
public:
    static void SetNextAnswer(const QString& answer); // queued
    // With nothing queued, an answer from this handler stands in for the box
    // (the tests make an unscripted box a failure); std::nullopt shows the box.
    using UnscriptedHandler = std::function<std::optional<QString>(const QString& prompt, const QString& title)>;
    static void SetUnscriptedHandler(UnscriptedHandler handler);
    static void ClearScript();
    static QString LastPrompt();
    static QString LastTitle();
};

} // namespace TestSupport
