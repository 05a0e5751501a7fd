#pragma once
// One reset of every module-wide state the program keeps: the store, the link
// state, the hooks and the scripted answers, as a freshly started program has
// them. Every test starts and ends with it (the tests' main() arranges that),
// and the main-window fixture runs it around its window.
//
// After the reset a message box that offers a choice, an input box or a file
// dialog that the test did not script fails the test with the box's text.

#include <functional>

namespace TestSupport {

void ResetModuleState();
// The store alone, as at start: emptied, secret memos hidden, the code table
// filled (for a test that starts a second window over a fresh store).
void ResetStore();

// A further reset from a support library above the core (the window seams);
// runs after the core's, in the order added.
void AddModuleStateReset(std::function<void()> reset);

// Makes every test of the program start and end with ResetModuleState().
void ResetModuleStateAroundEachTest();

// The answer a failed unscripted box gets: the one that changes nothing
// (Cancel, No or Abort where the box has it).
int SafeAnswer(int flags);

} // namespace TestSupport
