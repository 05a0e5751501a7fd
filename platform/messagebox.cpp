#include "platform/messagebox.h"

#include <cstdio>
#include <deque>

namespace Platform {

const char* const AppTitle = "PALNOTE";

namespace {

struct State
{
    MsgBoxHandler handler;
    BeepHandler beep;
    MsgBoxHandler unscripted;
    std::deque<int> answers;
    bool recording = false;
    bool pendingBeep = false;
    int beeps = 0;
    std::vector<ShownMessage> shown;
};

State& Shared()
{
    static State s;
    return s;
}

int DefaultAnswer(int flags)
{
    switch (flags & 7) {
    case vbYesNoCancel:
    case vbYesNo:
        return vbYes;
    default:
        return vbOK;
    }
}

bool IsWarning(int flags)
{
    return (flags & 0x70) == vbExclamation;
}

int Show(const std::string& text, int flags, const std::string& title)
{
    State& s = Shared();
    const std::string shownTitle = title.empty() ? std::string(AppTitle) : title;
    const bool beeped = s.pendingBeep;
    s.pendingBeep = false;
    if (s.recording) {
        s.shown.push_back({text, flags, shownTitle, beeped});
    }
    if (!s.answers.empty()) {
        int answer = s.answers.front();
        s.answers.pop_front();
        return answer;
    }
    if (s.recording) {
        return s.unscripted ? s.unscripted(text, flags, shownTitle) : DefaultAnswer(flags);
    }
    if (s.handler) {
        return s.handler(text, flags, shownTitle);
    }
    // Through stdio: <iostream> would set up the standard streams at every start.
    const std::string line = shownTitle + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return DefaultAnswer(flags);
}

} // namespace

int MsgBox(const std::string& text, int flags, const std::string& title)
{
    if (IsWarning(flags) && !Shared().pendingBeep) {
        Beep();
    }
    return Show(text, flags, title);
}

int QuietMsgBox(const std::string& text, int flags, const std::string& title)
{
    return Show(text, flags, title);
}

void Beep()
{
    State& s = Shared();
    s.pendingBeep = true;
    if (s.recording) {
        ++s.beeps;
        return;
    }
    if (s.beep) {
        s.beep();
    }
}

void ForgetBeep()
{
    Shared().pendingBeep = false;
}

void SetMsgBoxHandler(MsgBoxHandler handler)
{
    Shared().handler = std::move(handler);
}

void SetBeepHandler(BeepHandler handler)
{
    Shared().beep = std::move(handler);
}

void SetNextAnswer(int answer)
{
    Shared().answers.push_back(answer);
}

void SetUnscriptedAnswerHandler(MsgBoxHandler handler)
{
    Shared().unscripted = std::move(handler);
}

void StartRecording()
{
    State& s = Shared();
    s.recording = true;
    s.pendingBeep = false;
    s.beeps = 0;
    s.answers.clear();
    s.shown.clear();
}

void StopRecording()
{
    State& s = Shared();
    s.recording = false;
    s.answers.clear();
}

const std::vector<ShownMessage>& RecordedMessages()
{
    return Shared().shown;
}

int RecordedBeeps()
{
    return Shared().beeps;
}

} // namespace Platform
