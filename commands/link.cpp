/*
 * Drives a memo transfer in either direction over one LinkSession, using its LinkState as the
 * signal between the steps here and the stream code. A receive applies the port settings, opens
 * the receive file, opens the port, waits for the state to turn idle and then loads the file into
 * the store and removes it. A send is split in two: StartSend must come before FinishSend, and a
 * send of selected memos also needs SelectForSend to have filled SendSelection.
 */
#include "commands/link.h"

#include "formats/linkstream.h"
#include "formats/memofile.h"
#include "formats/textinput.h"
#include "platform/linkport.h"
#include "platform/messagebox.h"
#include "platform/signalcleanup.h"
#include "store/memostore.h"

#include <cstring>

namespace Commands {

void BeginSend(LinkSession& link, int16_t state)
{
    link.ReceivedCount = 0;
    link.LinkState = state;
    link.CancelFlag = 0;
}

bool BeginReceive(LinkSession& link, const std::string& receiveFile, std::string& error)
{
    {
        // The receive file holds memo text, secret memos included: a signal that
        // ends the program while it is there takes it away too.
        const Platform::SignalsHeld hold;
        if (!OpenReceiveFile(link, receiveFile, error)) {
            return false;
        }
        Platform::RemoveOnSignal(receiveFile);
    }
    // A cancelled receive's partial line must not lead the next one.
    link.LinkCarry.clear();
    link.LinkLine.clear();
    link.ReceivedCount = 0;
    // ReceiveChunk drops data in any other state, so this is set only once the file is open and
    // the line buffers are empty.
    link.LinkState = LinkReceiving;
    link.CancelFlag = 0;
    return true;
}

void WaitForLinkIdle(const LinkSession& link)
{
    // The state changes during the turns: ReceiveChunk sets it to idle on the 0x1A that ends the
    // stream, and a cancel ends the wait the same way.
    while (link.LinkState != LinkIdle) {
        LinkWaitTurn(link.WaitTurn);
    }
}

ReceiveOutcome FinishReceive(LinkSession& link, MemoStore& store, const std::string& receiveFile,
                             const std::string& source)
{
    // Does nothing if RunReceive has already closed the file. It has to precede the check of
    // LinkReceiveError, because close itself can report a lost write.
    CloseReceiveFile(link);
    ReceiveOutcome outcome;
    outcome.Cancelled = link.CancelFlag != 0;
    // A cancel takes precedence, so a cancelled receive shows no write error.
    outcome.WriteFailed = !outcome.Cancelled && link.LinkReceiveError != 0;
    if (outcome.WriteFailed) {
        // Loading what did go in would pass a cut receive off as whole.
        Platform::MsgBox("受信ファイル \"" + receiveFile + "\" に書き込めなかったため受信したデーターを読み込めません: "
                             + std::strerror(link.LinkReceiveError),
                         Platform::vbExclamation);
    } else if (!outcome.Cancelled) {
        const int before = store.RecordCount;
        // The organizer sends Shift-JIS, whatever a file given to read may be.
        const TextInput::ScopedEncoding organizer(TextInput::Encoding::Sjis);
        outcome.Load = LoadMemoFile(store, receiveFile, nullptr, source);
        outcome.Added = store.RecordCount - before;
    }
    Platform::RemoveTemporaryFile(receiveFile);
    return outcome;
}

namespace {

std::string PortError(const LinkSession& link)
{
    return link.Port ? link.Port->ErrorText() : std::string("シリアルポートがありません");
}

} // namespace

std::string SettingsRefusal(LinkSession& link)
{
    return ApplyPortSettings(link) ? std::string() : PortError(link);
}

bool OpenTransferPort(LinkSession& link, const std::string& settingsError, const TransferHooks& hooks)
{
    std::string refusal = settingsError;
    // Open is not tried after a refused setting, so the first refusal is the one reported.
    if (refusal.empty() && (!link.Port || !link.Port->Open())) {
        refusal = PortError(link);
    }
    if (refusal.empty()) {
        return true;
    }
    if (hooks.Message) {
        hooks.Message(refusal);
    }
    return false;
}

ReceiveOutcome RunReceive(LinkSession& link, MemoStore& store, const std::string& receiveFile,
                          const std::string& source, const TransferHooks& hooks)
{
    ReceiveOutcome outcome;
    // Told only once the receive has begun, and only if it begins.
    const std::string settingsError = SettingsRefusal(link);
    std::string error;
    if (!BeginReceive(link, receiveFile, error)) {
        // Nothing was created: a link or special file of that name is left exactly as it is.
        if (hooks.Message) {
            hooks.Message(error);
        }
        outcome.Refused = true;
        return outcome;
    }
    // When Started returns false the port is never opened and control goes on to the wait, which
    // returns at once if the cancel has set the state to idle. A refused port with
    // WaitAfterRefusal also goes on, still in LinkReceiving until cancelled.
    if ((!hooks.Started || hooks.Started()) && !OpenTransferPort(link, settingsError, hooks)
        && !hooks.WaitAfterRefusal) {
        link.LinkState = LinkIdle;
        CloseReceiveFile(link);
        Platform::RemoveTemporaryFile(receiveFile);
        outcome.Refused = true;
        return outcome;
    }
    if (hooks.Waiting) {
        hooks.Waiting();
    }
    WaitForLinkIdle(link);
    if (link.Port) {
        link.Port->Close();
    }
    CloseReceiveFile(link);
    if (hooks.Ended) {
        // Runs before FinishReceive reads CancelFlag, so a cancel set in this hook still prevents
        // the load.
        hooks.Ended();
    }
    return FinishReceive(link, store, receiveFile, source);
}

bool StartSend(LinkSession& link, int16_t state, const TransferHooks& hooks)
{
    const std::string settingsError = SettingsRefusal(link);
    BeginSend(link, state);
    if (!OpenTransferPort(link, settingsError, hooks) && !hooks.WaitAfterRefusal) {
        link.LinkState = LinkIdle;
        return false;
    }
    return true;
}

void FinishSend(LinkSession& link, MemoStore& store)
{
    SendData(link, store);
    if (link.Port) {
        link.Port->Close();
    }
    // SendData leaves the sending state in place when it succeeds.
    link.LinkState = LinkIdle;
}

int SelectForSend(LinkSession& link, const MemoStore& store, const std::vector<int>& positions, bool wholeCategories)
{
    int n = 0;
    for (const int p : positions) {
        if (p < 0 || p >= store.VisibleCount) {
            continue;
        }
        const int last = wholeCategories ? store.CategoryEnd(p) : p;
        // Slots are filled from 1, since slot 0 holds the count. With 5 visible memos, positions
        // {1, 9} and a category ending at 3, slots 1 to 3 get 1, 2, 3, position 9 is skipped and
        // slot 0 becomes 3. Repeated positions are not merged.
        for (int q = p; q <= last && n < MaxMemos; ++q) {
            link.SendSelection[++n] = static_cast<int16_t>(q);
        }
    }
    link.SendSelection[0] = static_cast<int16_t>(n);
    return n;
}

} // namespace Commands
