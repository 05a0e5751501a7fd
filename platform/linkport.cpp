/*
 * Gives one wait turn to the callback, else yields and sleeps briefly.
 */
#include "platform/linkport.h"

#include "platform/uihooks.h"

#include <unistd.h>

void LinkWaitTurn(const std::function<void()>& turn)
{
    if (turn) {
        turn();
        return;
    }
    Platform::YieldToUI();
    ::usleep(1000);
}
