/*
 * Stands in for message boxes and beeps through two overrides that share one static script.
 * Setters install the overrides before changing the script; ScriptedBox then records the box if
 * recording is on and picks its answer.
 */
#include "tests/support/messagebox.h"

#include <deque>
#include <optional>

namespace Platform {

namespace {

struct Script
{
    MsgBoxHandler unscripted;
    std::deque<int> answers;
    bool recording = false;
    int beeps = 0;
    std::vector<ShownMessage> shown;
};

Script& Scripted()
{
    static Script s;
    return s;
}

std::optional<int> ScriptedBox(const std::string& text, int flags, const std::string& title, bool beeped)
{
    Script& s = Scripted();
    if (s.recording) {
        s.shown.push_back({text, flags, title, beeped});
    }
    // Queued answers are used up even when recording is off; with neither, nullopt leaves the box
    // unanswered here.
    if (!s.answers.empty()) {
        const int answer = s.answers.front();
        s.answers.pop_front();
        return answer;
    }
    if (s.recording) {
        return s.unscripted ? s.unscripted(text, flags, title) : FirstAnswer(flags);
    }
    return std::nullopt;
}

bool ScriptedBeep()
{
    Script& s = Scripted();
    if (s.recording) {
        ++s.beeps;
    }
    // True reports the beep as handled, which happens only while recording.
    return s.recording;
}

// Every entry point installs the override, so that a test needs nothing else.
Script& Installed()
{
    SetMsgBoxOverride(ScriptedBox);
    SetBeepOverride(ScriptedBeep);
    return Scripted();
}

} // namespace

void SetNextAnswer(int answer)
{
    Installed().answers.push_back(answer);
}

void SetUnscriptedAnswerHandler(MsgBoxHandler handler)
{
    Installed().unscripted = std::move(handler);
}

void StartRecording()
{
    Script& s = Installed();
    // The unscripted handler survives a restart; queued answers do not, so queue them after this
    // call.
    s.recording = true;
    s.beeps = 0;
    s.answers.clear();
    s.shown.clear();
    ForgetBeep();
}

void StopRecording()
{
    // Shown boxes and the beep count stay readable until the next StartRecording.
    Script& s = Installed();
    s.recording = false;
    s.answers.clear();
}

const std::vector<ShownMessage>& RecordedMessages()
{
    return Scripted().shown;
}

int RecordedBeeps()
{
    return Scripted().beeps;
}

} // namespace Platform
