/*
 * Wraps each event delivery in a guard that turns std::bad_alloc into a beep, a message and a
 * fallback result.
 */
#include "ui/application.h"

#include "platform/messagebox.h"

#include <new>

const char* const OutOfMemoryMessage = "メモリーが不足しているため、この操作を最後まで行えませんでした";

PalnoteApplication::PalnoteApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool PalnoteApplication::notify(QObject* receiver, QEvent* event)
{
    return RunOrReportOutOfMemory([&] { return QApplication::notify(receiver, event); });
}

bool RunOrReportOutOfMemory(const std::function<bool()>& work, bool fallback)
{
    // Other exceptions pass through to the caller, and changes work made before it failed stay
    // made.
    try {
        return work();
    } catch (const std::bad_alloc&) {
        Platform::Beep();
        Platform::MsgBox(OutOfMemoryMessage, Platform::vbExclamation);
        return fallback;
    }
}
