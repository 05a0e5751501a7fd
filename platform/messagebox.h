#pragma once
// Message box and beep seam. Code calls MsgBox/Beep; the window program installs
// a Qt handler, the CLI one that prints, and an override may answer first.
// Texts are UTF-8 (convert memo bytes with Sjis::ToUtf8 first).

#include <functional>
#include <optional>
#include <string>

namespace Platform {

enum MsgFlags
{
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64
};

enum MsgAnswer
{
    vbOK = 1,
    vbCancel = 2,
    vbYes = 6,
    vbNo = 7
};

// The application title every box without its own title shows.
extern const char* const AppTitle; // "PALNOTE"

using MsgBoxHandler = std::function<int(const std::string& text, int flags, const std::string& title)>;
using BeepHandler = std::function<void()>;

// Shows a message; an empty title means AppTitle. Returns the answer (vbOK, ...).
// A warning (the exclamation icon) comes with the beep, once: a caller that has
// just beeped is not beeped at again.
int MsgBox(const std::string& text, int flags = vbOKOnly, const std::string& title = std::string());
// A warning without the beep: the loader's file error goes quietly.
int QuietMsgBox(const std::string& text, int flags, const std::string& title = std::string());
void Beep();
// The beep belongs to the event that made it: the window program forgets it
// when it goes idle, so a beep with no box never stands in for a later warning's.
void ForgetBeep();

void SetMsgBoxHandler(MsgBoxHandler handler);
void SetBeepHandler(BeepHandler handler);

// The answer of a box's first button (OK, or Yes), which a box without a
// handler gets.
int FirstAnswer(int flags);

// An override has the first say over every box and beep, before the handler
// (the tests' scripted answers come this way). A box it answers (anything but
// std::nullopt) is not shown; beeped tells that a beep came right before it.
// A beep it takes (true) is not sounded.
using MsgBoxOverride
    = std::function<std::optional<int>(const std::string& text, int flags, const std::string& title, bool beeped)>;
using BeepOverride = std::function<bool()>;
void SetMsgBoxOverride(MsgBoxOverride override);
void SetBeepOverride(BeepOverride override);

} // namespace Platform
