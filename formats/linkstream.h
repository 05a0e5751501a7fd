#pragma once
// The data stream of the organizer link: received chunks become lines of the
// receive file, and the store becomes the outgoing stream, in blocks.

#include "platform/linkport.h"
#include "store/memostore.h"

#include <cstdint>
#include <functional>
#include <string>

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
extern int16_t SendSelection[MaxMemos + 1]; // [0] = count, then visible positions
extern int PortNumber; // 1 = COM1 ... 4 = COM4
extern std::string PortSpeed; // "9600"
extern int16_t PortHandshaking; // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both

// Receive file written by ReceiveChunk: a descriptor, -1 = none (writes are dropped).
extern int LinkReceiveFd;
// errno of the first write (or the close) of the receive file that failed since
// OpenReceiveFile, 0 while every line went in whole. No line is written after
// it: a file with a line missing must never be loaded as if whole.
extern int LinkReceiveError;

// Name of the receive file of the window program (in the current directory).
extern const char* const ReceiveFileName; // "ReadData.$$$"

// Creates or empties the receive file (mode 0600, never through a symbolic link,
// only a regular file) and makes it LinkReceiveFd; LinkReceiveError starts at 0.
// On refusal error holds a UTF-8 message and nothing was touched.
bool OpenReceiveFile(const std::string& path, std::string& error);
// Closes LinkReceiveFd (if open); a failed close is kept in LinkReceiveError.
void CloseReceiveFile();

// Shows the running count (already formatted as " 12"). Set by the transfer
// dialog and by the CLI; nothing by default.
void SetLinkProgressHook(std::function<void(const std::string& count)> hook);

// Hands PortNumber, PortSpeed + ",n,8,1" and PortHandshaking to the port.
// False when there is no port or it refused a value (its ErrorText says why).
bool ApplyPortSettings();

// The serial receive event's bytes: reassembles, cleans and writes lines.
void ReceiveChunk(const std::string& data);

// Writes the whole outgoing stream of the current LinkState (all or selected)
// through SendBuffered. Returns when done, cancelled, or a write failed.
void SendData();

// Queues bytes; whole output-buffer blocks go out at once, the rest waits in
// LinkCarry until more comes or the end byte 0x1A is queued.
void SendBuffered(const std::string& bytes);

// True when a write of the current send failed (reset by SendData).
extern bool LinkWriteFailed;
