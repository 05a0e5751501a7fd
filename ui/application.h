#pragma once
// The window program's application object. An event handler that runs out of
// memory (a memo of hundreds of megabytes converted for the pane, say) tells
// the user and the program goes on with its memos, rather than ending at once
// and losing every unsaved change.

#include <QApplication>
#include <functional>

class PalnoteApplication : public QApplication
{
public:
    PalnoteApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Runs work; when it runs out of memory, says so (OutOfMemoryMessage) and gives
// fallback instead.
bool RunOrReportOutOfMemory(const std::function<bool()>& work, bool fallback = false);

extern const char* const OutOfMemoryMessage;
