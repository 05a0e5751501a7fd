/*
 * Answers file dialogs and input boxes from queues that a test fills beforehand. The setters and
 * ClearScript register ScriptedFile or ScriptedInput as the platform handler and then change a
 * static script. When a dialog is due, the handler records what was asked, takes the oldest queued
 * answer, and failing that asks the unscripted handler. The Last getters read the same script
 * without registering anything.
 */
#include "tests/support/dialogs.h"

#include <deque>
#include <utility>

namespace TestSupport {

namespace {

struct FileScript
{
    std::deque<Platform::FileDialogAnswer> answers;
    ScriptedFileDialog::UnscriptedHandler unscripted;
    Platform::FileDialogSettings last;
};

struct InputScript
{
    std::deque<QString> answers;
    ScriptedInputBox::UnscriptedHandler unscripted;
    QString prompt;
    QString title;
};

FileScript& Files()
{
    static FileScript s;
    return s;
}

InputScript& Inputs()
{
    static InputScript s;
    return s;
}

std::optional<Platform::FileDialogAnswer> ScriptedFile(const Platform::FileDialogSettings& settings)
{
    FileScript& s = Files();
    // Recorded before an answer is chosen, so LastSettings reports this call even when it ends in
    // nullopt.
    s.last = settings;
    if (!s.answers.empty()) {
        // Copied out first, because pop_front destroys the element that front refers to.
        const Platform::FileDialogAnswer answer = s.answers.front();
        s.answers.pop_front();
        return answer;
    }
    if (s.unscripted) {
        if (const std::optional<QString> name = s.unscripted(settings)) {
            return Platform::FileDialogAnswer {*name, 0};
        }
    }
    return std::nullopt;
}

std::optional<QString> ScriptedInput(const QString& prompt, const QString& title)
{
    InputScript& s = Inputs();
    s.prompt = prompt;
    s.title = title;
    if (!s.answers.empty()) {
        const QString answer = s.answers.front();
        s.answers.pop_front();
        return answer;
    }
    // The function is tested first because calling an empty std::function throws.
    return s.unscripted ? s.unscripted(prompt, title) : std::nullopt;
}

// Every entry point installs the handler, so that a test needs nothing else.
FileScript& InstalledFiles()
{
    Platform::CommonDialog::SetHandler(ScriptedFile);
    return Files();
}

InputScript& InstalledInputs()
{
    Platform::InputBox::SetHandler(ScriptedInput);
    return Inputs();
}

} // namespace

void ScriptedFileDialog::SetNextFileName(const QString& name, int filterIndex)
{
    InstalledFiles().answers.push_back({name, filterIndex});
}

void ScriptedFileDialog::SetNextCancel()
{
    // A cancel takes its turn in the queue: name, cancel, name answers three calls in that order.
    InstalledFiles().answers.push_back({QString(), 0});
}

void ScriptedFileDialog::SetUnscriptedHandler(UnscriptedHandler handler)
{
    InstalledFiles().unscripted = std::move(handler);
}

void ScriptedFileDialog::ClearScript()
{
    // The unscripted handler stays set; only the queue and the recorded settings are emptied.
    FileScript& s = InstalledFiles();
    s.answers.clear();
    s.last = Platform::FileDialogSettings();
}

Platform::FileDialogSettings ScriptedFileDialog::LastSettings()
{
    return Files().last;
}

void ScriptedInputBox::SetNextAnswer(const QString& answer)
{
    InstalledInputs().answers.push_back(answer);
}

void ScriptedInputBox::SetUnscriptedHandler(UnscriptedHandler handler)
{
    InstalledInputs().unscripted = std::move(handler);
}

void ScriptedInputBox::ClearScript()
{
    InputScript& s = InstalledInputs();
    s.answers.clear();
    s.prompt.clear();
    s.title.clear();
}

QString ScriptedInputBox::LastPrompt()
{
    return Inputs().prompt;
}

QString ScriptedInputBox::LastTitle()
{
    return Inputs().title;
}

} // namespace TestSupport
