#pragma once
// Scripted answers and the record of message boxes, for tests: installed as the
// message box override (platform/messagebox.h), so the programs hold none of it.
// While answers are queued, MsgBox returns the next one without showing
// anything. Every box and beep is recorded while recording is on.

#include "platform/messagebox.h"

#include <string>
#include <vector>

namespace Platform {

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
