#include "formats/linkstream.h"

#include "formats/memofile.h"
#include "platform/linkport.h"
#include "platform/messagebox.h"
#include "store/memostore.h"
#include "text/sjistext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

LinkSession::~LinkSession()
{
    CloseReceiveFile(*this);
}

namespace {

void ShowCount(const LinkSession& link, long n)
{
    if (link.Progress) {
        link.Progress(Sjis::NumText(n));
    }
}

// 0 when every byte went in, else the errno of the write that failed.
int WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return ENOSPC; // a regular file that takes nothing more is full
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

using Sjis::IsLead;

// The line as written to the receive file: a quote inside a field becomes an
// apostrophe; quotes next to a comma or at either end of the line stay. A quote
// or a comma is never the second byte of a character, so each such byte is a
// character of its own, also right after a lead byte.
void AppendCleanLine(std::string& out, const char* line, std::size_t n)
{
    const std::size_t at = out.size();
    out.append(line, n);
    char* p = out.data() + at;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const void* q = std::memchr(p + i, '"', n - 1 - i);
        if (!q) {
            break;
        }
        i = static_cast<std::size_t>(static_cast<const char*>(q) - p);
        if (p[i - 1] != ',' && p[i + 1] != ',') {
            p[i] = '\'';
        }
    }
    out += "\r\n";
}

// The second character of the line is "D" (a memo line, not a header).
bool IsDataLine(const char* line, std::size_t n)
{
    const std::size_t second = Sjis::CharLenAt(line, 0, n);
    return second < n && line[second] == 'D';
}

// The last byte of carry + data is a lead byte with its second byte still to come.
bool EndsWithLoneLead(const std::string& carry, const std::string& data)
{
    std::size_t run = 0;
    // True when s is lead bytes throughout, so the run may go on before it.
    const auto count = [&run](const std::string& s) {
        for (std::size_t i = s.size(); i > 0; --i) {
            if (!IsLead(s[i - 1])) {
                return false;
            }
            ++run;
        }
        return true;
    };
    if (count(data)) {
        count(carry);
    }
    return run % 2 == 1;
}

// Appends p[0, n) without the bytes the organizer's line adds (0x1E, 0x0C, CR):
// runs between them go over whole.
void AppendWithoutNoise(std::string& out, const char* p, std::size_t n)
{
    static constexpr char Noise[] = {'\x1E', '\x0C', '\x0D'};
    // Where each noise byte comes next (n: nowhere); looked for again once passed.
    std::size_t next[3];
    const auto find = [p, n](char c, std::size_t from) {
        const void* q = std::memchr(p + from, c, n - from);
        return q ? static_cast<std::size_t>(static_cast<const char*>(q) - p) : n;
    };
    for (int i = 0; i < 3; ++i) {
        next[i] = find(Noise[i], 0);
    }
    std::size_t at = 0;
    while (at < n) {
        const std::size_t k = std::min({next[0], next[1], next[2]});
        out.append(p + at, k - at);
        if (k == n) {
            break;
        }
        at = k + 1;
        for (int i = 0; i < 3; ++i) {
            if (next[i] == k) {
                next[i] = find(Noise[i], at);
            }
        }
    }
}

void WaitForDrain(const LinkSession& link, LinkPort* port)
{
    while (link.LinkState != LinkIdle && port->OutBufferCount() > 0) {
        LinkWaitTurn(link.WaitTurn);
    }
}

// Ends the send after a refused write: one message, then the transfer is over.
void FailWrite(LinkSession& link, LinkPort* port)
{
    link.LinkWriteFailed = true;
    link.LinkCarry.clear();
    const std::string text = port ? port->ErrorText() : std::string("シリアルポートがありません");
    link.LinkState = LinkIdle;
    Platform::MsgBox(text.empty() ? std::string("シリアルポートに書き込めません") : text, Platform::vbExclamation);
}

bool WriteBlock(LinkSession& link, LinkPort* port, const std::string& block)
{
    if (!port || !port->Write(block)) {
        FailWrite(link, port);
        return false;
    }
    return true;
}

} // namespace

bool OpenReceiveFile(LinkSession& link, const std::string& path, std::string& error)
{
    CloseReceiveFile(link);
    const std::string notRegular = "受信ファイル \"" + path + "\" が通常のファイルではないため受信できません";
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = S_ISLNK(st.st_mode) ? "受信ファイル \"" + path + "\" がシンボリックリンクのため受信できません"
                                    : notRegular;
        return false;
    }
    // No O_TRUNC: nothing is emptied before the checks on what was opened.
    // O_NONBLOCK keeps a FIFO slipped in after the check from blocking the open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP) {
            error = "受信ファイル \"" + path + "\" がシンボリックリンクのため受信できません";
        } else {
            error = "受信ファイル \"" + path + "\" を作成できません: " + std::strerror(err);
        }
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = notRegular;
        return false;
    }
    if (st.st_nlink > 1) {
        // Emptying it would empty the other names of the same file too.
        ::close(fd);
        error = "受信ファイル \"" + path + "\" は他の名前からもリンクされているため受信できません";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        // The received memos, secret ones included, would go into a file another user can read.
        ::close(fd);
        error = "受信ファイル \"" + path + "\" はほかのユーザーのファイルのため受信できません";
        return false;
    }
    // An empty file is left as it is: on ext4 emptying a file makes its close
    // write out what was written since.
    if (st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        error = "受信ファイル \"" + path + "\" を空にできません: " + std::strerror(err);
        return false;
    }
    ::fchmod(fd, 0600);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    link.LinkReceiveFd = fd;
    link.LinkReceiveError = 0;
    return true;
}

void CloseReceiveFile(LinkSession& link)
{
    if (link.LinkReceiveFd >= 0) {
        // A file system may report a lost write only here (NFS, a full quota).
        if (::close(link.LinkReceiveFd) != 0 && errno != EINTR && link.LinkReceiveError == 0) {
            link.LinkReceiveError = errno;
        }
        link.LinkReceiveFd = -1;
    }
}

bool ApplyPortSettings(LinkSession& link)
{
    LinkPort* port = link.Port;
    if (!port) {
        return false;
    }
    bool ok = port->SetCommPort(link.PortNumber);
    ok = port->SetSettings(link.PortSpeed + ",n,8,1") && ok;
    ok = port->SetHandshaking(link.PortHandshaking) && ok;
    return ok;
}

void ReceiveChunk(LinkSession& link, const std::string& data)
{
    if (link.LinkState != LinkReceiving) {
        return;
    }
    // The carried bytes and the chunk without their noise bytes; a lone lead
    // byte at the end waits for the next chunk.
    const bool lone = EndsWithLoneLead(link.LinkCarry, data);
    std::string buf;
    buf.reserve(link.LinkCarry.size() + data.size());
    AppendWithoutNoise(buf, link.LinkCarry.data(), link.LinkCarry.size());
    AppendWithoutNoise(buf, data.data(), data.size());
    if (lone) {
        link.LinkCarry.assign(1, buf.back());
        buf.pop_back();
    } else {
        link.LinkCarry.clear();
    }

    // Every whole line of the chunk goes to the file in one write.
    std::string lines;
    std::size_t start = 0;
    while (start < buf.size()) {
        const char* from = buf.data() + start;
        const void* lf = std::memchr(from, '\n', buf.size() - start);
        if (!lf) {
            link.LinkLine.append(from, buf.size() - start);
            break;
        }
        const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(lf) - from);
        const char* line = from;
        std::size_t n = len;
        if (!link.LinkLine.empty()) {
            link.LinkLine.append(from, len);
            line = link.LinkLine.data();
            n = link.LinkLine.size();
        }
        if (n > 0) {
            AppendCleanLine(lines, line, n);
            if (IsDataLine(line, n)) {
                ++link.ReceivedCount;
                ShowCount(link, link.ReceivedCount);
            }
        }
        link.LinkLine.clear();
        start += len + 1;
    }
    if (!lines.empty() && link.LinkReceiveFd >= 0 && link.LinkReceiveError == 0) {
        link.LinkReceiveError = WriteAll(link.LinkReceiveFd, lines);
    }

    if (!buf.empty() && buf.back() == '\x1A' && link.LinkLine == "\x1A") {
        link.LinkState = LinkIdle;
        link.LinkLine.clear();
    }
}

void SendBuffered(LinkSession& link, const std::string& bytes)
{
    if (link.LinkWriteFailed) {
        return; // the send already ended with its message
    }
    LinkPort* port = link.Port;
    std::string s = link.LinkCarry + bytes;
    link.LinkCarry.clear();
    const std::size_t size = port && port->OutBufferSize() > 0 ? static_cast<std::size_t>(port->OutBufferSize()) : 1024;
    std::size_t p = 0;
    while (s.size() - p > size) {
        if (!WriteBlock(link, port, s.substr(p, size))) {
            return;
        }
        p += size;
        WaitForDrain(link, port);
    }
    std::string rest = s.substr(p);
    if (rest.find('\x1A') == std::string::npos) {
        link.LinkCarry = std::move(rest);
        return;
    }
    if (!WriteBlock(link, port, rest)) {
        return;
    }
    WaitForDrain(link, port);
}

void SendData(LinkSession& link, MemoStore& store)
{
    link.LinkCarry.clear();
    link.LinkWriteFailed = false;
    const bool revealed = link.LinkState == LinkSendingAll && !store.SecretShown;
    if (revealed) {
        store.SecretShown = true;
        store.RebuildIndex();
    }

    SendBuffered(link, MemoItemLine());
    SendBuffered(link, MemoTitleLine());

    if (link.LinkState == LinkSendingAll) {
        for (int p = 0; p < store.VisibleCount && link.LinkState != LinkIdle; ++p) {
            const int r = store.VisibleIndex[p];
            if (store.Record[r].Tag == "D") {
                SendBuffered(link, MemoDataLine(store, r));
                ShowCount(link, p + 1);
            }
        }
    } else if (link.LinkState == LinkSendingSelected) {
        const int n = std::min<int>(std::max<int>(link.SendSelection[0], 0), MaxMemos);
        for (int k = 1; k <= n && link.LinkState != LinkIdle; ++k) {
            const int p = link.SendSelection[k];
            if (p < 0 || p >= store.VisibleCount) {
                continue; // a stale position is skipped rather than read past the index
            }
            SendBuffered(link, MemoDataLine(store, store.VisibleIndex[p]));
            ShowCount(link, k);
        }
    }

    SendBuffered(link, std::string(1, '\x1A'));

    if (revealed) {
        store.SecretShown = false;
        store.RebuildIndex();
    }
}
