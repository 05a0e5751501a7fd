// main() for tests that need a QApplication (run offscreen).
#include "tests/support/qt_main.h"

int main(int argc, char** argv)
{
    return TestSupport::RunWindowTests(argc, argv);
}
