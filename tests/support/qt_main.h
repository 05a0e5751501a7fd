#pragma once
// The run of tests that need a QApplication: qt_main.cpp's main() calls it; a
// test file with a main() of its own (one that sets up a display first) too.

namespace TestSupport {

// Creates the QApplication (offscreen unless QT_QPA_PLATFORM names another
// platform) and runs every test, each between two resets of the program's state.
int RunQtTests(int argc, char** argv);

} // namespace TestSupport
