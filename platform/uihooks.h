#pragma once
// Seams for the work that lets the window breathe: the per-slot and per-line
// yield and the hourglass. The window program connects them to Qt; elsewhere
// they do nothing.

#include <chrono>
#include <functional>

namespace Platform {

void YieldToUI();
// Returns the hook it replaces, so that a caller can put it back.
std::function<void()> SetYieldHook(std::function<void()> hook);

// For its lifetime the yields asked for pass on about once a frame, so that work
// which asks after every line is not spent in the event loop.
class FrameYields
{
public:
    FrameYields();
    ~FrameYields();
    FrameYields(const FrameYields&) = delete;
    FrameYields& operator=(const FrameYields&) = delete;

private:
    static constexpr std::chrono::milliseconds Frame {16};
    bool yielded_ = false;
    std::chrono::steady_clock::time_point last_;
    std::function<void()> former_;
};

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
