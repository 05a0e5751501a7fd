#include "commands/link.h"

#include "formats/linkstream.h"
#include "formats/memofile.h"
#include "formats/textinput.h"
#include "platform/messagebox.h"
#include "platform/signalcleanup.h"
#include "store/memostore.h"

#include <cstring>

namespace Commands {

void BeginSend(int16_t state)
{
    ReceivedCount = 0;
    LinkState = state;
    CancelFlag = 0;
}

bool BeginReceive(const std::string& receiveFile, std::string& error)
{
    {
        // The receive file holds memo text, secret memos included: a signal that
        // ends the program while it is there takes it away too.
        const Platform::SignalsHeld hold;
        if (!OpenReceiveFile(receiveFile, error)) {
            return false;
        }
        Platform::RemoveOnSignal(receiveFile);
    }
    // A cancelled receive's partial line must not lead the next one.
    LinkCarry.clear();
    LinkLine.clear();
    ReceivedCount = 0;
    LinkState = LinkReceiving;
    CancelFlag = 0;
    return true;
}

void WaitForLinkIdle()
{
    while (LinkState != LinkIdle) {
        LinkWaitTurn();
    }
}

ReceiveOutcome FinishReceive(MemoStore& store, const std::string& receiveFile, const std::string& source)
{
    CloseReceiveFile();
    ReceiveOutcome outcome;
    outcome.Cancelled = CancelFlag != 0;
    outcome.WriteFailed = !outcome.Cancelled && LinkReceiveError != 0;
    if (outcome.WriteFailed) {
        // Loading what did go in would pass a cut receive off as whole.
        Platform::MsgBox("受信ファイル \"" + receiveFile + "\" に書き込めなかったため受信したデーターを読み込めません: "
                             + std::strerror(LinkReceiveError),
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

int SelectForSend(const MemoStore& store, const std::vector<int>& positions, bool wholeCategories)
{
    int n = 0;
    for (const int p : positions) {
        if (p < 0 || p >= store.VisibleCount) {
            continue;
        }
        const int last = wholeCategories ? store.CategoryEnd(p) : p;
        for (int q = p; q <= last && n < MaxMemos; ++q) {
            SendSelection[++n] = static_cast<int16_t>(q);
        }
    }
    SendSelection[0] = static_cast<int16_t>(n);
    return n;
}

} // namespace Commands
