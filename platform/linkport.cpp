/*
 * Keeps one port pointer and one wait hook for the whole program; an installed hook replaces the
 * default turn entirely, its sleep included.
 */
#include "platform/linkport.h"

#include "platform/uihooks.h"

#include <unistd.h>
#include <utility>

namespace {

LinkPort* linkPort = nullptr;
std::function<void()> waitHook;

} // namespace

void SetLinkPort(LinkPort* port)
{
    linkPort = port;
}

LinkPort* CurrentLinkPort()
{
    return linkPort;
}

void LinkWaitTurn()
{
    if (waitHook) {
        waitHook();
        return;
    }
    Platform::YieldToUI();
    ::usleep(1000);
}

void SetLinkWaitHook(std::function<void()> hook)
{
    waitHook = std::move(hook);
}
