/*
 * Routes message boxes and beeps through replaceable callbacks held in one shared state. A box
 * tries the override, then the handler, then stderr; a beep tries its override, then its handler.
 * Beep leaves a mark that the next box consumes, so a warning does not sound twice.
 */
#include "platform/messagebox.h"

#include <cstdio>

namespace Platform {

const char* const AppTitle = "PALNOTE";

namespace {

struct State
{
    MsgBoxHandler handler;
    BeepHandler beep;
    MsgBoxOverride boxOverride;
    BeepOverride beepOverride;
    bool pendingBeep = false;
};

State& Shared()
{
    static State s;
    return s;
}

bool IsWarning(int flags)
{
    // The icon is one value, not separate bits: 48 is 32 + 16, so testing for a shared bit would
    // also match vbQuestion.
    return (flags & 0x70) == vbExclamation;
}

int Show(const std::string& text, int flags, const std::string& title)
{
    State& s = Shared();
    const std::string shownTitle = title.empty() ? std::string(AppTitle) : title;
    const bool beeped = s.pendingBeep;
    // Cleared before the callbacks run, so a beep made inside one still counts for the next box.
    s.pendingBeep = false;
    if (s.boxOverride) {
        if (const std::optional<int> answer = s.boxOverride(text, flags, shownTitle, beeped)) {
            return *answer;
        }
    }
    if (s.handler) {
        return s.handler(text, flags, shownTitle);
    }
    // Through stdio: <iostream> would set up the standard streams at every start.
    const std::string line = shownTitle + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return FirstAnswer(flags);
}

} // namespace

int FirstAnswer(int flags)
{
    // The low three bits choose the buttons: 52 & 7 is 4, vbYesNo, which gives vbYes.
    switch (flags & 7) {
    case vbYesNoCancel:
    case vbYesNo:
        return vbYes;
    default:
        return vbOK;
    }
}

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
    // Set before the override is asked, so a beep it takes still counts.
    s.pendingBeep = true;
    if (s.beepOverride && s.beepOverride()) {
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

void SetMsgBoxOverride(MsgBoxOverride override)
{
    Shared().boxOverride = std::move(override);
}

void SetBeepOverride(BeepOverride override)
{
    Shared().beepOverride = std::move(override);
}

} // namespace Platform
