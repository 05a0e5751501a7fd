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

int16_t LinkState = LinkIdle;
int16_t ReceivedCount = 0;
std::string LinkCarry;
std::string LinkLine;
int16_t SendSelection[MaxMemos + 1] = {};
int PortNumber = 2;
std::string PortSpeed = "9600";
int16_t PortHandshaking = 2;

int LinkReceiveFd = -1;
int LinkReceiveError = 0;
const char* const ReceiveFileName = "ReadData.$$$";
bool LinkWriteFailed = false;

namespace {

std::function<void(const std::string&)> progressHook;

void ShowCount(long n)
{
    if (progressHook) {
        progressHook(Sjis::NumText(n));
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

void WaitForDrain(LinkPort* port)
{
    while (LinkState != LinkIdle && port->OutBufferCount() > 0) {
        LinkWaitTurn();
    }
}

// Ends the send after a refused write: one message, then the transfer is over.
void FailWrite(LinkPort* port)
{
    LinkWriteFailed = true;
    LinkCarry.clear();
    const std::string text = port ? port->ErrorText() : std::string("シリアルポートがありません");
    LinkState = LinkIdle;
    Platform::MsgBox(text.empty() ? std::string("シリアルポートに書き込めません") : text, Platform::vbExclamation);
}

bool WriteBlock(LinkPort* port, const std::string& block)
{
    if (!port || !port->Write(block)) {
        FailWrite(port);
        return false;
    }
    return true;
}

} // namespace

bool OpenReceiveFile(const std::string& path, std::string& error)
{
    CloseReceiveFile();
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
    LinkReceiveFd = fd;
    LinkReceiveError = 0;
    return true;
}

void CloseReceiveFile()
{
    if (LinkReceiveFd >= 0) {
        // A file system may report a lost write only here (NFS, a full quota).
        if (::close(LinkReceiveFd) != 0 && errno != EINTR && LinkReceiveError == 0) {
            LinkReceiveError = errno;
        }
        LinkReceiveFd = -1;
    }
}

void SetLinkProgressHook(std::function<void(const std::string&)> hook)
{
    progressHook = std::move(hook);
}

bool ApplyPortSettings()
{
    LinkPort* port = CurrentLinkPort();
    if (!port) {
        return false;
    }
    bool ok = port->SetCommPort(PortNumber);
    ok = port->SetSettings(PortSpeed + ",n,8,1") && ok;
    ok = port->SetHandshaking(PortHandshaking) && ok;
    return ok;
}

void ReceiveChunk(const std::string& data)
{
    if (LinkState != LinkReceiving) {
        return;
    }
    // The carried bytes and the chunk without their noise bytes; a lone lead
    // byte at the end waits for the next chunk.
    const bool lone = EndsWithLoneLead(LinkCarry, data);
    std::string buf;
    buf.reserve(LinkCarry.size() + data.size());
    AppendWithoutNoise(buf, LinkCarry.data(), LinkCarry.size());
    AppendWithoutNoise(buf, data.data(), data.size());
    if (lone) {
        LinkCarry.assign(1, buf.back());
        buf.pop_back();
    } else {
        LinkCarry.clear();
    }

    // Every whole line of the chunk goes to the file in one write.
    std::string lines;
    std::size_t start = 0;
    while (start < buf.size()) {
        const char* from = buf.data() + start;
        const void* lf = std::memchr(from, '\n', buf.size() - start);
        if (!lf) {
            LinkLine.append(from, buf.size() - start);
            break;
        }
        const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(lf) - from);
        const char* line = from;
        std::size_t n = len;
        if (!LinkLine.empty()) {
            LinkLine.append(from, len);
            line = LinkLine.data();
            n = LinkLine.size();
        }
        if (n > 0) {
            AppendCleanLine(lines, line, n);
            if (IsDataLine(line, n)) {
                ++ReceivedCount;
                ShowCount(ReceivedCount);
            }
        }
        LinkLine.clear();
        start += len + 1;
    }
    if (!lines.empty() && LinkReceiveFd >= 0 && LinkReceiveError == 0) {
        LinkReceiveError = WriteAll(LinkReceiveFd, lines);
    }

    if (!buf.empty() && buf.back() == '\x1A' && LinkLine == "\x1A") {
        LinkState = LinkIdle;
        LinkLine.clear();
    }
}

void SendBuffered(const std::string& bytes)
{
    if (LinkWriteFailed) {
        return; // the send already ended with its message
    }
    LinkPort* port = CurrentLinkPort();
    std::string s = LinkCarry + bytes;
    LinkCarry.clear();
    const std::size_t size = port && port->OutBufferSize() > 0 ? static_cast<std::size_t>(port->OutBufferSize()) : 1024;
    std::size_t p = 0;
    while (s.size() - p > size) {
        if (!WriteBlock(port, s.substr(p, size))) {
            return;
        }
        p += size;
        WaitForDrain(port);
    }
    std::string rest = s.substr(p);
    if (rest.find('\x1A') == std::string::npos) {
        LinkCarry = std::move(rest);
        return;
    }
    if (!WriteBlock(port, rest)) {
        return;
    }
    WaitForDrain(port);
}

void SendData()
{
    LinkCarry.clear();
    LinkWriteFailed = false;
    const bool revealed = LinkState == LinkSendingAll && !Store.SecretShown;
    if (revealed) {
        Store.SecretShown = true;
        Store.RebuildIndex();
    }

    SendBuffered(MemoItemLine());
    SendBuffered(MemoTitleLine());

    if (LinkState == LinkSendingAll) {
        for (int p = 0; p < Store.VisibleCount && LinkState != LinkIdle; ++p) {
            const int r = Store.VisibleIndex[p];
            if (Store.Record[r].Tag == "D") {
                SendBuffered(MemoDataLine(Store, r));
                ShowCount(p + 1);
            }
        }
    } else if (LinkState == LinkSendingSelected) {
        const int n = std::min<int>(std::max<int>(SendSelection[0], 0), MaxMemos);
        for (int k = 1; k <= n && LinkState != LinkIdle; ++k) {
            const int p = SendSelection[k];
            if (p < 0 || p >= Store.VisibleCount) {
                continue; // a stale position is skipped rather than read past the index
            }
            SendBuffered(MemoDataLine(Store, Store.VisibleIndex[p]));
            ShowCount(k);
        }
    }

    SendBuffered(std::string(1, '\x1A'));

    if (revealed) {
        Store.SecretShown = false;
        Store.RebuildIndex();
    }
}
