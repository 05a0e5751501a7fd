#pragma once
// The receive and send sessions both front ends run over the link stream. The
// front end owns the port and the dialog or terminal; these work on the link
// session they are handed.

#include "formats/memofile.h"

#include <cstdint>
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

// Fills SendSelection for a send of selected list lines: each visible
// position in order, or with wholeCategories every memo of its category.
// At most MaxMemos memos. Returns how many were selected.
int SelectForSend(LinkSession& link, const MemoStore& store, const std::vector<int>& positions, bool wholeCategories);

} // namespace Commands
