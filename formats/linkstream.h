#pragma once
// The data stream of the organizer link: received chunks become lines of the
// receive file, and the store becomes the outgoing stream, in blocks.

#include <cstdint>
#include <string>

class MemoStore;

enum LinkStates : int16_t
{
    LinkIdle = 0,
    LinkReceiving = 1,
    LinkSendingAll = 2,
    LinkSendingSelected = 3
};

// Shared link state (one module-wide instance each).
extern int16_t LinkState;
extern int16_t ReceivedCount;
extern std::string LinkCarry;
extern std::string LinkLine;
extern int16_t SendSelection[301];
extern int PortNumber;          // 1 = COM1 ... 4 = COM4
extern std::string PortSpeed;   // "9600"
extern int16_t PortHandshaking; // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both
