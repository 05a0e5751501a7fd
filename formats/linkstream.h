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

class LinkPort;

// One link between the program and the organizer: what a transfer has come to,
// the port settings and the receive file. Each program holds one; a test makes
// a fresh one. The members keep the names the rest of the program uses.
struct LinkSession
{
    LinkSession() = default;
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;
    ~LinkSession(); // closes the receive file, if open

    int16_t LinkState = LinkIdle;
    int16_t ReceivedCount = 0;
    std::string LinkCarry;
    std::string LinkLine;
    int16_t SendSelection[MaxMemos + 1] = {}; // [0] = count, then visible positions
    int PortNumber = 2; // 1 = COM1 ... 4 = COM4
    std::string PortSpeed = "9600";
    int16_t PortHandshaking = 2; // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both

    // Receive file written by ReceiveChunk: a descriptor, -1 = none (writes are dropped).
    int LinkReceiveFd = -1;
    // errno of the first write (or the close) of the receive file that failed since
    // OpenReceiveFile, 0 while every line went in whole. No line is written after
    // it: a file with a line missing must never be loaded as if whole.
    int LinkReceiveError = 0;
    // True when a write of the current send failed (reset by SendData).
    bool LinkWriteFailed = false;
    // 1 while SendData runs from the transfer window's start button, else 0.
    int16_t SendInProgress = 0;
    // 1 once the transfer was cancelled ("中止", Ctrl-C, a timeout, a lost line).
    int16_t CancelFlag = 0;

    // The port the stream works on (not owned), or null.
    LinkPort* Port = nullptr;
    // Shows the running count (already formatted as " 12"); nothing when empty.
    std::function<void(const std::string& count)> Progress;
    // One turn of a link wait; LinkWaitTurn's default when empty.
    std::function<void()> WaitTurn;
};

// Name of the receive file of the window program (in the current directory).
constexpr char ReceiveFileName[] = "ReadData.$$$";

// Creates or empties the receive file (mode 0600, never through a symbolic link,
// only a regular file) and makes it the link's LinkReceiveFd; LinkReceiveError
// starts at 0. On refusal error holds a UTF-8 message and nothing was touched.
bool OpenReceiveFile(LinkSession& link, const std::string& path, std::string& error);
// Closes LinkReceiveFd (if open); a failed close is kept in LinkReceiveError.
void CloseReceiveFile(LinkSession& link);

// Hands PortNumber, PortSpeed + ",n,8,1" and PortHandshaking to the link's port.
// False when there is no port or it refused a value (its ErrorText says why).
bool ApplyPortSettings(LinkSession& link);

// The serial receive event's bytes: reassembles, cleans and writes lines.
void ReceiveChunk(LinkSession& link, const std::string& data);

// Writes the whole outgoing stream of store for the current LinkState (all or
// selected) through SendBuffered. Returns when done, cancelled, or a write failed.
void SendData(LinkSession& link, MemoStore& store);

// Queues bytes; whole output-buffer blocks go out at once, the rest waits in
// LinkCarry until more comes or the end byte 0x1A is queued.
void SendBuffered(LinkSession& link, const std::string& bytes);
