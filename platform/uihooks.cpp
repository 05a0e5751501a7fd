/*
 * Keeps the yield and busy hooks in function-local statics, made at first use, and calls them only
 * when set. FrameYields puts a throttling hook in front of the current one and puts the former
 * back at its end.
 */
#include "platform/uihooks.h"

#include <utility>

namespace Platform {

namespace {

std::function<void()>& YieldHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()>& BusyBegin()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()>& BusyEnd()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void YieldToUI()
{
    if (YieldHook()) {
        YieldHook()();
    }
}

std::function<void()> SetYieldHook(std::function<void()> hook)
{
    std::function<void()> former = std::move(YieldHook());
    YieldHook() = std::move(hook);
    return former;
}

FrameYields::FrameYields()
{
    former_ = SetYieldHook([this] {
        const auto now = std::chrono::steady_clock::now();
        // The first yield passes at once; later ones wait until 16 ms after the last hook
        // returned, so time spent in the hook does not count.
        if (!yielded_ || now - last_ >= Frame) {
            if (former_) {
                former_();
            }
            yielded_ = true;
            last_ = std::chrono::steady_clock::now();
        }
    });
}

FrameYields::~FrameYields()
{
    // The throttling hook captures this, so it must be replaced before the object goes; nested
    // ones must end in reverse order.
    SetYieldHook(std::move(former_));
}

void SetBusyHooks(std::function<void()> begin, std::function<void()> end)
{
    BusyBegin() = std::move(begin);
    BusyEnd() = std::move(end);
}

BusyCursor::BusyCursor()
{
    if (BusyBegin()) {
        BusyBegin()();
    }
}

BusyCursor::~BusyCursor()
{
    Release();
}

void BusyCursor::Release()
{
    if (!active_) {
        return;
    }
    active_ = false;
    if (BusyEnd()) {
        BusyEnd()();
    }
}

} // namespace Platform
