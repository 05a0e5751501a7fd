#pragma once
// Pictures of windows for a person to look at: with PALNOTE_GRAB_DIR set, a
// test saves the window there as a PNG; without it nothing happens.

class QWidget;

namespace TestSupport {

void GrabIfAsked(QWidget* window, const char* fileName);

} // namespace TestSupport
