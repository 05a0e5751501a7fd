#pragma once
// The help viewer seam, called as the program's help calls are made:
// command 3 = contents, 261 = partial-key search (empty key opens the keyword
// search), 2 = quit.

#include <QString>

class QWidget;

namespace Platform {

constexpr int HELP_QUIT = 2;
constexpr int HELP_CONTENTS = 3;
constexpr int HELP_PARTIALKEY = 261;

void WinHelp(QWidget* owner, const QString& helpFile, int command, const QString& key = QString());

} // namespace Platform
