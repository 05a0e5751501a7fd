// Preloaded into the programs bench_startup starts: at the first exposed
// window it writes "shown" to the descriptor named by PALNOTE_PROBE_FD, so the
// time to the first shown window is measured the same way for every program.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWindow>

#include <cstdlib>
#include <unistd.h>

namespace {

class FirstExpose : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!done_ && event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed()) {
                done_ = true;
                if (const char* fd = std::getenv("PALNOTE_PROBE_FD")) {
                    const char line[] = "shown\n";
                    if (::write(std::atoi(fd), line, sizeof line - 1) < 0) { }
                }
            }
        }
        return false;
    }

private:
    bool done_ = false;
};

void InstallProbe()
{
    QCoreApplication::instance()->installEventFilter(new FirstExpose);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
