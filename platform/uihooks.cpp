#include "platform/uihooks.h"

#include <utility>

namespace Platform {

namespace {

std::function<void()>& yieldHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()>& busyBegin()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()>& busyEnd()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void YieldToUI()
{
    if (yieldHook()) {
        yieldHook()();
    }
}

void SetYieldHook(std::function<void()> hook)
{
    yieldHook() = std::move(hook);
}

void SetBusyHooks(std::function<void()> begin, std::function<void()> end)
{
    busyBegin() = std::move(begin);
    busyEnd() = std::move(end);
}

BusyCursor::BusyCursor()
{
    if (busyBegin()) {
        busyBegin()();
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
    if (busyEnd()) {
        busyEnd()();
    }
}

} // namespace Platform
