#pragma once
// Message box and beep seam. Code calls MsgBox/Beep; the window program installs
// a Qt handler, the CLI one that prints, and tests script the answers.
// Texts are UTF-8 (convert memo bytes with Sjis::ToUtf8 first).

#include <functional>
#include <string>
#include <vector>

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

// Scripted answers for tests: while answers are queued, MsgBox returns the next one
// without showing anything. Every box and beep is recorded while recording is on.
struct ShownMessage
{
    std::string Text;
    int Flags = 0;
    std::string Title; // already defaulted to AppTitle
    bool Beeped = false; // a beep came right before it
};

void SetNextAnswer(int answer);
// While recording, a box with no answer queued is answered by this handler
// (the tests make it a failure); without one it gets its first answer.
void SetUnscriptedAnswerHandler(MsgBoxHandler handler);
void StartRecording(); // clears the record and the queue
void StopRecording();
const std::vector<ShownMessage>& RecordedMessages();
int RecordedBeeps();

} // namespace Platform
