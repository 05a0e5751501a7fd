#pragma once
// The run of a test program with a QApplication: the window seams reset around
// each test, then every test. main() of most window tests is only this; a test
// program that needs its own platform (a display, a bus) sets it up first.

namespace TestSupport {

int RunWindowTests(int argc, char** argv);

} // namespace TestSupport
