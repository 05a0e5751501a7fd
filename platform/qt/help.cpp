#include "platform/qt/help.h"

namespace Platform {

void WinHelp(QWidget*, const QString&, int, const QString&) {}

} // namespace Platform
