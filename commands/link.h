#pragma once
// The receive and the send both front ends run over the link stream, step by
// step (RunReceive, StartSend and FinishSend) and in the steps they are made
// of. The front end owns the port and the window or terminal and is told of
// the steps through TransferHooks; these work on the link session handed in.

#include "formats/memofile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MemoStore;
struct LinkSession;

namespace Commands {

// Starts a send of all memos (LinkSendingAll) or of SendSelection
// (LinkSendingSelected): the count and the cancel flag start afresh.
void BeginSend(LinkSession& link, int16_t state);

// Starts a receive into the receive file at path: the file is created or
// emptied (see OpenReceiveFile), the count, the cancel flag and the partial
// lines of an earlier transfer start afresh. False, with error (UTF-8), when
// the file was refused; the link then stays idle and nothing was touched.
bool BeginReceive(LinkSession& link, const std::string& receiveFile, std::string& error);

// Waits, letting events run, until the transfer is over.
void WaitForLinkIdle(const LinkSession& link);

struct ReceiveOutcome
{
    bool Refused = false; // the receive file or the port was refused: nothing was received
    bool Cancelled = false; // "中止", Ctrl-C, a timeout or a lost line: nothing was loaded
    bool WriteFailed = false; // the receive file lacks lines (LinkReceiveError): nothing was loaded
    LoadResult Load = LoadResult::Loaded; // what loading the received lines gave
    int Added = 0; // memos appended to the store
};

// Ends a receive: closes the receive file, loads it behind the memos in the
// store unless the transfer was cancelled or a line could not be written to it
// (then a message with the reason is shown), and removes it. source, when
// given, is what the loader's file-name message names in place of the file.
ReceiveOutcome FinishReceive(LinkSession& link, MemoStore& store, const std::string& receiveFile,
                             const std::string& source = std::string());

// What a front end does at the steps of a transfer; the running count goes
// through the link's Progress, and a cancel through its CancelFlag and LinkState.
struct TransferHooks
{
    // Shows a refusal (the receive file, a port setting, the port) in words.
    std::function<void(const std::string& text)> Message;
    // After a refusal of the port or its settings: true when the transfer still
    // waits to be cancelled (the window's "中止"), false when it ends at once.
    bool WaitAfterRefusal = true;
    // The receive is ready to wait and the port not yet open (the window shows
    // itself); false when it was cancelled meanwhile, and the port stays closed.
    std::function<bool()> Started;
    // The wait begins (the CLI shows its running count).
    std::function<void()> Waiting;
    // The wait of a receive is over, the port and the receive file closed, and
    // nothing loaded yet (the window closes; a lost line may still cancel).
    std::function<void()> Ended;
};

// The link's port settings handed to its port: empty, or why one was refused.
std::string SettingsRefusal(LinkSession& link);

// Opens the link's port unless settingsError (see SettingsRefusal) says why
// not; a refusal goes to hooks.Message. False when the port is not open.
bool OpenTransferPort(LinkSession& link, const std::string& settingsError, const TransferHooks& hooks);

// The receive, from the link's port settings to loading what arrived: applies
// them, begins the receive into receiveFile, opens the port, waits until the
// transfer is over and finishes it (see FinishReceive). Refused, with a message,
// when the file or (unless WaitAfterRefusal) the port was refused.
ReceiveOutcome RunReceive(LinkSession& link, MemoStore& store, const std::string& receiveFile,
                          const std::string& source, const TransferHooks& hooks);

// The start of a send of all memos or of SendSelection (see BeginSend): the
// link's port settings, the state, the port opened. False after the message
// when the port or a setting was refused and WaitAfterRefusal is false; the
// link is then idle.
bool StartSend(LinkSession& link, int16_t state, const TransferHooks& hooks);

// The send itself once started: the whole stream of store (SendData), then the
// port closed and the link idle.
void FinishSend(LinkSession& link, MemoStore& store);

// Fills SendSelection for a send of selected list lines: each visible
// position in order, or with wholeCategories every memo of its category.
// At most MaxMemos memos. Returns how many were selected.
int SelectForSend(LinkSession& link, const MemoStore& store, const std::vector<int>& positions, bool wholeCategories);

} // namespace Commands
