#include "commands/link.h"

#include "formats/linkstream.h"
#include "formats/memofile.h"
#include "formats/textinput.h"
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
    link.LinkState = LinkReceiving;
    link.CancelFlag = 0;
    return true;
}

void WaitForLinkIdle(const LinkSession& link)
{
    while (link.LinkState != LinkIdle) {
        LinkWaitTurn(link.WaitTurn);
    }
}

ReceiveOutcome FinishReceive(LinkSession& link, MemoStore& store, const std::string& receiveFile,
                             const std::string& source)
{
    CloseReceiveFile(link);
    ReceiveOutcome outcome;
    outcome.Cancelled = link.CancelFlag != 0;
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

int SelectForSend(LinkSession& link, const MemoStore& store, const std::vector<int>& positions, bool wholeCategories)
{
    int n = 0;
    for (const int p : positions) {
        if (p < 0 || p >= store.VisibleCount) {
            continue;
        }
        const int last = wholeCategories ? store.CategoryEnd(p) : p;
        for (int q = p; q <= last && n < MaxMemos; ++q) {
            link.SendSelection[++n] = static_cast<int16_t>(q);
        }
    }
    link.SendSelection[0] = static_cast<int16_t>(n);
    return n;
}

} // namespace Commands
