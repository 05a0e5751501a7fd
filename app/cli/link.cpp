// palnote-cli receive / send: the organizer link over a serial device, with the
// same stream code as the window program.

#include "app/cli/commands.h"
#include "app/cli/common.h"

#include "commands/link.h"
#include "formats/linkstream.h"
#include "formats/memofile.h"
#include "platform/atomicfile.h"
#include "platform/profile.h"
#include "platform/serial/mscomm.h"
#include "platform/serial/organizer.h"
#include "platform/settings.h"
#include "platform/signalcleanup.h"
#include "store/memos.h"
#include "store/memostore.h"
#include "text/sjistext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// One text for receive, send and organizer, so --help of any of them prints all three.
const char* const UsageLink = R"(  receive [--device DEV] [--speed BPS] [--flow MODE] -o OUT [--append FILE]
          [--timeout SECONDS]
      Waits for the organizer's send ("機能→ｵﾌﾟｼｮﾝ→ｵﾌﾟｼｮﾝﾎﾟｰﾄ15での通信→送信"),
      then saves the received memos to OUT and prints how many memos were
      received. Ctrl-C or the timeout cancels: nothing is written and no
      receive file is left. After a loader message (which names the device)
      OUT is left as it was (exit status 1).
      The received lines wait in a private file of mode 0600 made afresh in
      $TMPDIR (else /tmp) and removed at the end; unlike the window program,
      no "ReadData.$$$" is made in the current directory.
      -o, --output OUT   the memo file to write (required); a directory, or
                         a folder that is missing or not writable, is
                         refused before the wait (exit status 2)
      --append FILE      a memo file whose memos come before the received
                         ones (as "追加受信"); when loading it shows a
                         message, nothing is received or written
  send FILE [--device DEV] [--speed BPS] [--flow MODE] [--category CODE]...
          [--include-secret] [--timeout SECONDS]
      Sends every memo of FILE, secret ones included, to the organizer
      ("機能→ｵﾌﾟｼｮﾝ→ｵﾌﾟｼｮﾝﾎﾟｰﾄ15での通信→受信"), and prints how many memos
      were sent. Ctrl-C, a closed terminal (SIGHUP, unless ignored) or the
      timeout stops the send after the current block; the organizer still
      gets the end byte.
      --category CODE    send only the memos of this category code (UTF-8,
                         e.g. あ or ０; may be given more than once), in
                         display order, as "選択送信" of category lines
      --include-secret   with --category: send the secret memos among them
                         too (asks for the password as list does)
  Link options of both:
      --device DEV       serial device, e.g. /dev/ttyUSB0 or its stable name
                         /dev/serial/by-id/usb-... ("palnote-cli ports" lists
                         them); else $PALNOTE_PORT; else the device of the
                         port chosen in the window program ("Option"/"Port"
                         of palnote.ini in the current directory, COMn mapped
                         by its "Ports" section, else /dev/ttyS(n-1))
      --speed BPS        1200, 2400, 4800 or 9600; else $PALNOTE_SPEED; else
                         "Option"/"Speed" of palnote.ini; else 9600
      --flow MODE        none, xon, rts or both; else $PALNOTE_FLOW; else
                         "Option"/"Handshaking" of palnote.ini (1 xon, 2 rts,
                         3 both); else rts
      --timeout SECONDS  give up after SECONDS in all, counted from the
                         start (default: wait without limit)
      Both show a running count when standard error is a terminal.
      Exit status 2: the device could not be opened, set up or written to;
      1: the line went away while receiving or after a send's last write,
      or the receive file could not take every line (a full $TMPDIR; OUT
      is then left as it was); 3: cancelled or timed out.
  organizer --device DEV [--speed BPS] [--flow MODE] [--timeout SECONDS]
          send FILE | receive OUT
      Plays the organizer at the other end of a serial line, to try the link
      (and a cable or an adapter) without one: over a null-modem cable
      between two ports, or over two pseudo-terminals joined by socat (see
      the README). Start the side that receives first.
      send FILE          sends FILE as the organizer sends its memos: the
                         file's lines, then the end byte 0x1A, at the line
                         speed, held while XOFF (xon, both) or a low CTS
                         (rts, both) says to wait; prints "N bytes sent"
      receive OUT        waits for a send (palnote-cli send, or the window
                         program's "全データー送信") and writes the bytes that
                         came before the end byte 0x1A to OUT; prints
                         "N bytes received"
      --device DEV       the organizer's end of the line (required; no
                         default from palnote.ini or the environment)
      --speed BPS        as for receive and send (default 9600)
      --flow MODE        as for receive and send (default rts)
      --timeout SECONDS  give up after SECONDS (default: wait without limit)
      Exit status 2: the device or FILE could not be opened, or OUT not
      written; 1: the line went away; 3: cancelled or timed out (nothing
      is written).
)";

namespace {

// Continues the shared statuses 0 to 2 of Cli, so scripts can tell a cancel or timeout from a
// failure.
constexpr int ExitCancelled = 3;

// The only thing the signal handler touches; the waiting loops look at it between turns and do the
// actual cancelling in normal context.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnSignal(int)
{
    interrupted = 1;
}

// Installs SIGINT/SIGTERM handlers for its lifetime; with hangUp SIGHUP too,
// unless it is ignored (nohup), which it then stays.
class SignalGuard
{
public:
    explicit SignalGuard(bool hangUp = false)
    {
        // Cleared here so that a signal caught under an earlier guard does not cancel this
        // transfer at once.
        interrupted = 0;
        struct sigaction sa
        {
        };
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
        // The current SIGHUP action is queried before anything is set, so an ignored signal is not
        // disturbed even for a moment. hangUp_ records that the handler really went in; without it
        // the destructor would install an oldHup_ that may never have been filled.
        if (hangUp && sigaction(SIGHUP, nullptr, &oldHup_) == 0 && oldHup_.sa_handler != SIG_IGN) {
            hangUp_ = sigaction(SIGHUP, &sa, nullptr) == 0;
        }
    }
    ~SignalGuard()
    {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        if (hangUp_) {
            sigaction(SIGHUP, &oldHup_, nullptr);
        }
    }

private:
    struct sigaction oldInt_
    {
    };
    struct sigaction oldTerm_
    {
    };
    struct sigaction oldHup_
    {
    };
    bool hangUp_ = false;
};

// Qt's event loop and timers need an application object. The caller owns the one made here and
// must keep it until the link is gone; a null result means one already exists and belongs to
// someone else.
std::unique_ptr<QCoreApplication> EnsureApp()
{
    if (QCoreApplication::instance()) {
        return nullptr;
    }
    // QCoreApplication keeps references to argc and argv, so they are static and outlive the
    // object returned.
    static int argc = 1;
    static char name[] = "palnote-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

// Filled by ParseLink, which leaves Speed as one of the strings in Settings::Speeds and Flow as an
// index from 0 to 3 into FlowNames.
struct LinkOptions
{
    std::string Device;
    std::string Speed = Settings::Speed.Default;
    int Flow = Settings::Handshaking.Default;
    double Timeout = 0; // seconds, 0 = none
};

// The position is the handshaking number used by the settings and the session, so the order must
// not change: "rts" is 2.
const char* const FlowNames[] = {"none", "xon", "rts", "both"};

// An unset variable and an empty one both give "", so either lets the next source decide.
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Each setting from its option, else (withSettings) the environment, else palnote.ini,
// else the default; source names where a refused value came from.
bool ParseLink(const Cli::Options& opt, const char* cmd, LinkOptions& out, int& status, bool withSettings = true)
{
    // The file is named in the current directory and opened even for organizer, but its values are
    // used only with withSettings.
    const Settings::File ini(SettingsFileName);
    out.Device = opt.Value("device");
    if (out.Device.empty() && withSettings) {
        out.Device = Environment("PALNOTE_PORT");
        const int port = ini.ReadStored(Settings::Port);
        // A stored number outside the allowed range counts as no port chosen, and the command ends
        // with the "no device" usage error below instead of trying some device.
        if (out.Device.empty() && port >= Settings::Port.Min && port <= Settings::Port.Max) {
            out.Device
                = MSComm::PortDevice(port, QString::fromLocal8Bit(ini.Path().c_str())).toLocal8Bit().toStdString();
        }
    }
    if (out.Device.empty()) {
        status = Cli::UsageError(std::string(cmd)
                                 + (withSettings ? ": no device: give --device DEV, set PALNOTE_PORT or choose the "
                                                   "port in palnote.ini"
                                                 : ": --device DEV is required"));
        return false;
    }

    std::string source = "--speed";
    out.Speed = opt.Value("speed");
    // Has is asked, not whether the value is empty: "--speed=" is a given option, so it does not
    // fall back to the environment but fails the check against the list.
    if (!opt.Has("speed") && withSettings) {
        source = "PALNOTE_SPEED";
        out.Speed = Environment("PALNOTE_SPEED");
        if (out.Speed.empty()) {
            source = std::string(SettingsFileName) + " " + Settings::Name(Settings::Speed);
            out.Speed = ini.Read(Settings::Speed);
        }
    }
    if (!opt.Has("speed") && out.Speed.empty()) {
        out.Speed = Settings::Speed.Default;
    }
    // Whatever the source, the speed must match an entry exactly as text; " 9600" from the
    // environment is refused. Later code relies on this when it turns the string into a number
    // with atoi.
    if (std::none_of(std::begin(Settings::Speeds), std::end(Settings::Speeds),
                     [&](const char* s) { return out.Speed == s; })) {
        status = Cli::UsageError(std::string(cmd) + ": " + source + " must be 1200, 2400, 4800 or 9600");
        return false;
    }

    source = "--flow";
    std::string flow = opt.Value("flow");
    if (!opt.Has("flow") && withSettings) {
        source = "PALNOTE_FLOW";
        flow = Environment("PALNOTE_FLOW");
        const int mode = ini.ReadStored(Settings::Handshaking);
        // A stored 0 is passed over and the default applies; "none" has to come from the option or
        // the environment.
        if (flow.empty() && mode != 0) {
            source = std::string(SettingsFileName) + " " + Settings::Name(Settings::Handshaking);
            // Turned into a name so one lookup below serves all sources. A stored 2 becomes "rts"
            // and is found at index 2; a stored 7 becomes "7", matches no name and is refused with
            // a message naming the settings entry.
            flow = mode >= 1 && mode <= 3 ? FlowNames[mode] : std::to_string(mode);
        }
    }
    if (!opt.Has("flow") && flow.empty()) {
        flow = FlowNames[Settings::Handshaking.Default];
    }
    out.Flow = -1;
    for (int i = 0; i < 4; ++i) {
        if (flow == FlowNames[i]) {
            out.Flow = i;
        }
    }
    if (out.Flow < 0) {
        // source begins with the settings file name only when the value came from there; then the
        // message lists numbers, as the file holds them, and otherwise names.
        status = Cli::UsageError(
            std::string(cmd) + ": " + source
            + (source.rfind(SettingsFileName, 0) == 0 ? " must be 1, 2 or 3" : " must be none, xon, rts or both"));
        return false;
    }
    if (opt.Has("timeout")) {
        char* end = nullptr;
        const std::string t = opt.Value("timeout");
        out.Timeout = std::strtod(t.c_str(), &end);
        // *end must be the terminator, so "10s" is refused while "1.5" passes. Writing !(x > 0)
        // also refuses NaN, for which every comparison is false.
        if (t.empty() || *end != '\0' || !(out.Timeout > 0)) {
            status = Cli::UsageError(std::string(cmd) + ": --timeout needs a number of seconds above 0");
            return false;
        }
    }
    return true;
}

// The running count on a terminal: "\r<label> 12" on standard error.
class Progress
{
public:
    Progress(LinkSession& link, std::string label, std::string total = std::string())
        : link_(link)
        , label_(std::move(label))
        , total_(std::move(total))
        , tty_(isatty(STDERR_FILENO) != 0)
    {
        // The callback captures this, so a Progress must stay where it was built; CmdReceive
        // therefore constructs it in place with emplace. The count is recorded even when nothing
        // is drawn, because CmdSend reads it through Last for its final line.
        link_.Progress = [this](const std::string& count) {
            last_ = std::atoi(count.c_str());
            show(count);
        };
        show(Sjis::NumText(0));
    }
    // The callback is taken out before the object goes, or the session would call into a dead one.
    // The line feed ends the "\r" line, so messages printed afterwards start on a line of their
    // own.
    ~Progress()
    {
        link_.Progress = nullptr;
        if (tty_) {
            std::fputs("\n", stderr);
        }
    }

    // The last count shown.
    int Last() const { return last_; }

private:
    void show(const std::string& count)
    {
        if (tty_) {
            // The carriage return rewrites the same line; for count 12 and total " /40" it reads
            // "送信12 /40". Counts only grow, so no rest of a longer text is left behind.
            std::fprintf(stderr, "\r%s%s%s", label_.c_str(), count.c_str(), total_.c_str());
            std::fflush(stderr);
        }
    }
    LinkSession& link_;
    std::string label_;
    std::string total_;
    bool tty_;
    int last_ = 0;
};

// Opens the port with the link settings; the wait turns run the event loop and
// turn Ctrl-C or the timeout into a cancel.
class Link
{
public:
    // Wires the port into the session, which keeps pointers and callbacks into this object. The
    // session must therefore outlive the Link, and the Link must not be moved.
    Link(LinkSession& session, const LinkOptions& o)
        : session_(session)
        , options_(o)
    {
        comm_.SetDevicePath(QString::fromLocal8Bit(o.Device.c_str()));
        // With a threshold of 1 OnComm is raised as soon as a single byte has arrived, so onComm
        // can pass it on without waiting for a block to fill.
        comm_.SetRThreshold(1);
        session_.PortNumber = 1;
        session_.PortSpeed = o.Speed;
        session_.PortHandshaking = static_cast<int16_t>(o.Flow);
        session_.Port = &comm_;
        // The time limit runs from here, over waiting and transfer together; loading files and
        // typing a password come before it and do not count.
        clock_.start();
        session_.WaitTurn = [this] {
            // Each turn runs the event loop for about 10 ms, which is when serial events are
            // delivered. Only after that are the interrupt flag and the clock looked at, so a
            // cancel takes effect within roughly one turn.
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
            // A transfer that has already gone idle is not marked cancelled, so a late Ctrl-C or a
            // limit reached after the end does not turn a finished transfer into a failure.
            if (session_.LinkState != LinkIdle && (interrupted || timedOut())) {
                cancelled_ = true;
                session_.CancelFlag = 1;
                session_.LinkState = LinkIdle;
            }
        };
        QObject::connect(&comm_, &MSComm::OnComm, [this] { onComm(); });
        // Nothing more can come or go: the transfer ends, and the caller reports why.
        QObject::connect(&comm_, &MSComm::LineLost, [this] {
            // lost_ is set even when the session is idle, as the line may go while the last bytes
            // drain. cancelled_ stays untouched, so callers can tell a broken line from a user's
            // cancel.
            lost_ = true;
            if (session_.LinkState != LinkIdle) {
                session_.CancelFlag = 1;
                session_.LinkState = LinkIdle;
            }
        });
    }
    ~Link()
    {
        // The port is closed while the session is still fully connected; the callback and pointer
        // are cleared afterwards, since both refer to members that are about to go.
        comm_.Close();
        session_.WaitTurn = nullptr;
        session_.Port = nullptr;
    }

    bool Cancelled() const { return cancelled_; }
    // True when the line went away; LostText says so.
    bool Lost() const { return lost_; }
    std::string LostText() const { return comm_.ErrorText(); }

private:
    // A limit of 1.5 is reached at 1500 ms; 0 means no limit.
    bool timedOut() const { return options_.Timeout > 0 && clock_.elapsed() >= options_.Timeout * 1000.0; }

    void onComm()
    {
        DispatchLinkEvent(comm_, session_, [](const char* error) { Cli::Message(error); });
    }

    LinkSession& session_;
    LinkOptions options_;
    MSComm comm_;
    QElapsedTimer clock_;
    bool cancelled_ = false;
    bool lost_ = false;
};

// A refusal of the receive file, the port or a setting ends the command at once.
Commands::TransferHooks TerminalHooks()
{
    Commands::TransferHooks hooks;
    hooks.Message = [](const std::string& text) { Cli::Message(text); };
    hooks.WaitAfterRefusal = false;
    return hooks;
}

void CancelNote(const char* what)
{
    // A signal takes precedence: if the limit has passed as well, the note still says "cancelled".
    Cli::Message(std::string(what) + (interrupted ? " cancelled" : " timed out"));
}

// Every "--category X" / "--category=X", taken out of args (the parser keeps only the last).
std::vector<std::string> TakeCategories(CliArgs& args)
{
    std::vector<std::string> codes;
    CliArgs rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            // From "--" on everything is copied unchanged, the "--" included, so the parser still
            // sees where the options end.
            rest.insert(rest.end(), args.begin() + static_cast<long>(i), args.end());
            break;
        }
        // A "--category" in last place has no value to take; it stays in args, and the parser,
        // which knows the option too, reports the missing value.
        if (a == "--category" && i + 1 < args.size()) {
            codes.push_back(args[++i]);
        } else if (a.rfind("--category=", 0) == 0) {
            // The prefix "--category=" is 11 characters long, so "--category=あ" leaves "あ".
            codes.push_back(a.substr(11));
        } else {
            rest.push_back(a);
        }
    }
    args.swap(rest);
    return codes;
}

} // namespace

int CmdReceive(const CliArgs& args)
{
    Cli::Options opt({{"device", 0, true},
                      {"speed", 0, true},
                      {"flow", 0, true},
                      {"output", 'o', true},
                      {"append", 0, true},
                      {"timeout", 0, true},
                      {"help", 'h', false}});
    int status = 0;
    if (!Cli::ParseCommand(opt, args, "receive", UsageLink, status)) {
        return status;
    }
    if (!opt.Operands().empty()) {
        return Cli::UsageError("receive: unexpected argument \"" + opt.Operands().front() + "\"");
    }
    const std::string out = opt.Value("output");
    if (out.empty()) {
        return Cli::UsageError("receive: -o OUT is required");
    }
    LinkOptions lo;
    if (!ParseLink(opt, "receive", lo, status)) {
        return status;
    }
    // Checked before the organizer is asked to send, so a transfer is not made in vain.
    if (!Cli::OutputReplaceable(out)) {
        return Cli::ExitUsage;
    }

    Store.Clear();
    // The order puts FILE's memos ahead of the received ones, since receiving adds to the same
    // store.
    if (opt.Has("append") && !Cli::LoadFiles({opt.Value("append")})) {
        return Cli::ExitMessage; // nothing is received onto a store that lacks FILE's memos
    }
    auto app = EnsureApp();
    SignalGuard signalGuard;
    LinkSession session;
    Link link(session, lo);

    // The receive file is private to this run: a fresh name, mode 0600, removed at the end.
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one; otherwise the path would begin at the root
    // directory.
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/palnote-receive-XXXXXX";
    const int fd = Platform::MakeTemporaryFile(path);
    if (fd < 0) {
        Cli::Message("cannot create the receive file in " + std::string(tmp && *tmp ? tmp : "/tmp"));
        return Cli::ExitUsage;
    }
    ::close(fd);
    // Declared after session and link, so on every return below it runs before them: the receive
    // file is closed while the session still exists, and then removed. Progress, declared later
    // still, has ended its line by then.
    struct Cleanup
    {
        LinkSession& Session;
        std::string Path;
        ~Cleanup()
        {
            CloseReceiveFile(Session);
            Platform::RemoveTemporaryFile(Path);
        }
    } cleanup {session, path};
    std::optional<Progress> progress;
    Commands::TransferHooks hooks = TerminalHooks();
    hooks.Waiting = [&] { progress.emplace(session, "受信"); };
    // The count line is closed first, so that messages following the transfer are not written into
    // it.
    hooks.Ended = [&] {
        progress.reset();
        if (link.Lost()) {
            session.CancelFlag = 1; // whatever came is not loaded: the line went away
        }
    };
    // The loader's messages name the device: the private receive file is nothing the user gave.
    const Commands::ReceiveOutcome received = Commands::RunReceive(session, Store, path, lo.Device, hooks);
    if (received.Refused) {
        return Cli::ExitUsage;
    }
    // Tested before Cancelled, because Ended raises CancelFlag for a lost line too; the other way
    // round a broken cable would be reported as a timeout.
    if (link.Lost()) {
        Cli::Message(link.LostText());
        return Cli::ExitMessage;
    }
    if (received.Cancelled) {
        CancelNote("receive");
        return ExitCancelled;
    }
    if (received.WriteFailed || received.Load != LoadResult::Loaded) {
        return Cli::ExitMessage; // OUT stays as it was, as merge leaves it: the memos received are not all there
    }
    if (!Cli::SaveStore(out)) {
        return Cli::ExitUsage;
    }
    std::printf("%d memos received\n", received.Added);
    return Cli::ExitOk;
}

int CmdSend(const CliArgs& argsIn)
{
    // TakeCategories removes what it finds, so it works on a copy of the caller's arguments.
    CliArgs args = argsIn;
    const std::vector<std::string> categories = TakeCategories(args);
    Cli::Options opt({{"device", 0, true},
                      {"speed", 0, true},
                      {"flow", 0, true},
                      {"category", 0, true},
                      {"include-secret", 0, false},
                      {"timeout", 0, true},
                      {"help", 'h', false}});
    int status = 0;
    if (!Cli::ParseCommand(opt, args, "send", UsageLink, status)) {
        return status;
    }
    if (opt.Operands().size() != 1) {
        return Cli::UsageError(opt.Operands().empty() ? "send: no FILE given" : "send: give exactly one FILE");
    }
    LinkOptions lo;
    if (!ParseLink(opt, "send", lo, status)) {
        return status;
    }
    // Codes are compared in the store's form, and the set drops repeats: giving the same category
    // twice selects its memos once.
    std::set<std::string> codes;
    for (const std::string& c : categories) {
        std::string sj;
        if (!Memos::ParseFilingCode(Store, c, sj)) {
            return Cli::UsageError("send: \"" + c
                                   + "\" is not a category code (あ..ん, ０..９ or the full-width blank)");
        }
        codes.insert(sj);
    }

    // The password is settled before FILE is loaded or the device opened, so a refusal ends the
    // command with nothing sent.
    if (opt.Has("include-secret") && Cli::UnlockSecrets() != Commands::UnlockResult::Unlocked) {
        return Cli::ExitMessage;
    }
    // The unlock happened before the store is emptied, so its result is carried over Clear by hand
    // and applies to the memos loaded next.
    const bool secretShown = Store.SecretShown;
    Store.Clear();
    Store.SecretShown = secretShown;
    if (!Cli::LoadFiles({opt.Operands().front()})) {
        return Cli::ExitMessage;
    }

    LinkSession session;
    int total = Store.LiveCount();
    if (!categories.empty()) {
        // As a send of the selected category lines: display order, whatever the order of the options.
        std::vector<int> firsts;
        for (const std::string& code : codes) {
            const int first = Store.FirstPositionOf(code);
            // A negative position means FILE has no memo of this category; the code is passed over
            // and the others are still sent.
            if (first >= 0) {
                firsts.push_back(first);
            }
        }
        std::sort(firsts.begin(), firsts.end());
        total = Commands::SelectForSend(session, Store, firsts, true);
    }

    auto app = EnsureApp();
    // A closed terminal ends the send as Ctrl-C does: the organizer still gets the end byte.
    SignalGuard signalGuard(true);
    Link link(session, lo);
    if (!Commands::StartSend(session, categories.empty() ? LinkSendingAll : LinkSendingSelected, TerminalHooks())) {
        return Cli::ExitUsage;
    }
    int sent = 0;
    {
        // The inner block ends the count line before any message or result is printed; the count
        // has to be read while Progress still exists.
        Progress progress(session, "送信", " /" + Sjis::NumText(total));
        Commands::FinishSend(session, Store);
        sent = progress.Last();
    }
    const bool cancelled = link.Cancelled();
    // The tests go from the most specific cause to the most general: a write error that was
    // already shown, then a lost line, and only then a cancel or timeout, so one failure is
    // reported once and with its own status.
    if (session.LinkWriteFailed) {
        return Cli::ExitUsage; // the write error was shown
    }
    if (link.Lost()) {
        Cli::Message(link.LostText()); // lost while the last block drained
        return Cli::ExitMessage;
    }
    if (cancelled) {
        CancelNote("send");
        return ExitCancelled;
    }
    std::printf("%d memos sent\n", sent);
    return Cli::ExitOk;
}

int CmdOrganizer(const CliArgs& args)
{
    Cli::Options opt(
        {{"device", 0, true}, {"speed", 0, true}, {"flow", 0, true}, {"timeout", 0, true}, {"help", 'h', false}});
    int status = 0;
    if (!Cli::ParseCommand(opt, args, "organizer", UsageLink, status)) {
        return status;
    }
    const std::vector<std::string>& operands = opt.Operands();
    if (operands.empty() || (operands[0] != "send" && operands[0] != "receive")) {
        return Cli::UsageError("organizer: give send FILE or receive OUT");
    }
    // From here on sending picks between the two roles; the second operand is read as FILE or as
    // OUT accordingly.
    const bool sending = operands[0] == "send";
    if (operands.size() != 2) {
        return Cli::UsageError(sending ? "organizer: send needs exactly one FILE"
                                       : "organizer: receive needs exactly one OUT");
    }
    LinkOptions lo;
    if (!ParseLink(opt, "organizer", lo, status, false)) {
        return status;
    }
    const std::string& file = operands[1];
    std::string stream;
    // FILE is read completely before the device is opened, so an unreadable file fails without
    // touching the line.
    if (sending) {
        std::string bytes;
        const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = in < 0 ? -1 : 0;
        char buf[65536];
        // An interrupted read gives n = -1 with EINTR; the loop goes on and max turns the -1 into
        // an append of 0 bytes. It ends with n = 0 at the end of the file or n < 0 on a real
        // error, which the test below tells apart.
        while (in >= 0 && ((n = ::read(in, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))) {
            bytes.append(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        }
        // Saved at once, since close may change errno before the message is built.
        const int err = errno;
        if (in >= 0) {
            ::close(in);
        }
        if (n < 0) {
            Cli::Message(file + " を開けません: " + std::strerror(err));
            return Cli::ExitUsage;
        }
        stream = OrganizerLine::SendStream(bytes);
    } else if (!Cli::OutputReplaceable(file)) {
        return Cli::ExitUsage;
    }

    std::string error;
    const int fd = OpenOrganizerDevice(lo.Device, std::atoi(lo.Speed.c_str()), lo.Flow, error);
    if (fd < 0) {
        Cli::Message(lo.Device + " を開けません: " + error);
        return Cli::ExitUsage;
    }
    SignalGuard signalGuard;
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    bool lost = false;
    std::string received;
    {
        // The inner block makes the line object go away before its descriptor is closed, and its
        // results are copied out while it still exists.
        OrganizerLine line(fd, lo.Flow, std::atoi(lo.Speed.c_str()));
        if (sending) {
            line.Send({stream});
        }
        while (!interrupted && !(lo.Timeout > 0 && clock.elapsed() >= lo.Timeout * 1000.0)) {
            // Waiting is cut into short turns so that an interrupt, the time limit and a lost line
            // are each looked at between them. done is set only by a complete send or by the
            // arrival of the end byte.
            if (sending ? line.WaitSent(20) : line.WaitForByte('\x1A', 20)) {
                done = true;
                break;
            }
            if (line.Lost()) {
                break;
            }
        }
        if (done && sending) {
            ::tcdrain(fd); // every byte on the line before the port closes
        }
        line.Stop();
        // A line that drops after the end byte has come does no harm to a receive, as all the data
        // is there. For a send it still counts: done with a lost line gives lost = true, since the
        // last bytes may not have got through.
        lost = line.Lost() && !(done && !sending);
        received = line.Received();
    }
    ::close(fd);
    if (lost) {
        Cli::Message(lo.Device + " との接続が切れました。ケーブルと機器を確かめてください");
        return Cli::ExitMessage;
    }
    if (!done) {
        CancelNote(sending ? "organizer send" : "organizer receive");
        return ExitCancelled;
    }
    if (sending) {
        std::printf("%zu bytes sent\n", stream.size());
        return Cli::ExitOk;
    }
    // Reached only with done set, so the end byte is present. It and whatever follows are cut off:
    // "AB\r\n\x1AZ" becomes "AB\r\n", and 4 bytes are reported.
    received.erase(received.find('\x1A'));
    std::string reason;
    // The organizer's raw data, secret memos and all: a new file is for its owner's eyes only.
    if (!Platform::WriteFileAtomically(file, received, &reason, 0600)) {
        Cli::Message("ファイルを保存できませんでした\n" + file + "\n" + reason);
        return Cli::ExitUsage;
    }
    std::printf("%zu bytes received\n", received.size());
    return Cli::ExitOk;
}
