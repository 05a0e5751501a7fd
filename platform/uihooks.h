#pragma once
// Seams for the work that lets the window breathe: the per-slot and per-line
// yield and the hourglass. The window program connects them to Qt; elsewhere
// they do nothing.

#include <functional>

namespace Platform {

void YieldToUI();
// Returns the hook it replaces, so that a caller can put it back.
std::function<void()> SetYieldHook(std::function<void()> hook);

void SetBusyHooks(std::function<void()> begin, std::function<void()> end);

// Shows the hourglass for its lifetime; restores the pointer on every exit.
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    // Restores the pointer early (idempotent).
    void Release();

private:
    bool active_ = true;
};

} // namespace Platform
