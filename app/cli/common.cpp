/*
 * Gives the subcommands their shared ground: messages on standard error, loading and saving the
 * global store, password entry and option parsing. Messages meet in one counter: the handler set
 * by InstallMessageHandler passes box texts to Message, which counts and prints them, and
 * StatusFromMessages turns the count into the exit status. LoadFiles and SaveStore compare the
 * counter before and after a core call to learn whether something was shown, so the handler must
 * be installed before they run. TakeEncoding works on the raw arguments and sets a process-wide
 * reading mode, so it has to come before Options::Parse and the first load.
 */
#include "app/cli/common.h"

#include "app/cli/commands.h"

#include "commands/exporttext.h"
#include "commands/secret.h"
#include "formats/memofile.h"
#include "formats/textinput.h"
#include "platform/atomicfile.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "platform/signalcleanup.h"
#include "store/memostore.h"
#include "text/sjistext.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

const char* const UsageEncodings = R"(Encodings:
  Memo files and import INPUTs may be Shift-JIS or UTF-8. With
  --encoding auto (the default) a file is read as UTF-8 when it starts with a
  UTF-8 byte-order mark, or when it is valid UTF-8 holding at least one
  multi-byte character; anything else is read as Shift-JIS, as it is. A UTF-8
  file is converted to Shift-JIS before any rule of the reader runs, so its
  memos are those of the same text in Shift-JIS. A character without a
  Shift-JIS form (and a byte that is not UTF-8) becomes "〓"; after the
  command one message names the replaced characters
    palnote-cli: シフトJISにない文字を「〓」に置き換えました 😀
  and the exit status is 1. --encoding sjis reads every file as Shift-JIS,
  --encoding utf-8 every file as UTF-8; the option is taken by import, merge,
  list and export. merge and import always write Shift-JIS.
)";

namespace Cli {

namespace {

// Raised by Message alone; usage errors go straight to PrintLine and are not counted, since they
// return their own status.
int messagesShown = 0;

// One line: CR LF, CR and LF each become one blank.
std::string OneLine(const std::string& text)
{
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            // The LF of a CR LF pair is skipped here, so "a\r\nb" gives "a b" with one blank.
            // Working byte by byte is fine for UTF-8, whose multi-byte characters hold no CR or LF
            // byte.
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            line += ' ';
        } else if (c == '\n') {
            line += ' ';
        } else {
            line += c;
        }
    }
    return line;
}

void PrintLine(const std::string& utf8)
{
    // Standard output is flushed first so that, on a shared terminal, earlier output stands before
    // the message.
    std::string line = "palnote-cli: " + OneLine(utf8) + "\n";
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Answer that leaves everything as it is.
int SafeAnswer(int flags)
{
    // The low three bits of the flags tell which buttons the box has; icon and default-button bits
    // lie above them. With the usual Visual Basic values a Yes/No question is 4 + 32 = 36, and 36
    // & 7 = 4 gives No.
    switch (flags & 7) {
    case Platform::vbOKCancel:
    case Platform::vbYesNoCancel:
        return Platform::vbCancel;
    case Platform::vbYesNo:
        return Platform::vbNo;
    default:
        return Platform::vbOK;
    }
}

// ---- password entry ----

// Holds the typed bytes and wipes every copy it let go of.
class SecretBuffer
{
public:
    SecretBuffer() { buf_.reserve(128); }
    ~SecretBuffer() { Wipe(); }
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    void Append(char c)
    {
        // Growth is done by hand because a reallocation inside std::string would free the old
        // block with the typed bytes still in it. The copy must be made before Wipe empties the
        // old buffer; the swap then installs the larger one.
        if (buf_.size() == buf_.capacity()) {
            std::string bigger;
            bigger.reserve(buf_.capacity() * 2);
            bigger.assign(buf_);
            Wipe();
            buf_.swap(bigger);
        }
        buf_.push_back(c);
    }
    void PopBack() { buf_.pop_back(); }
    std::string& Text() { return buf_; }
    void Wipe()
    {
        if (!buf_.empty()) {
            // sodium_memzero is used because the compiler may drop a plain memset on memory that
            // is about to be released.
            sodium_memzero(&buf_[0], buf_.size());
        }
        buf_.clear();
    }

private:
    std::string buf_;
};

// Reads up to a line feed or the end of input; a CR before the LF is dropped.
// Returns false when the input ended before anything was read.
bool ReadLine(int fd, SecretBuffer& out)
{
    bool any = false;
    for (;;) {
        char c = 0;
        // One byte per call, so nothing after the line feed is taken from the descriptor and a
        // later reader of the same input still finds it.
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of input and a read error both end the line; the bytes read so far stay in out.
        if (n <= 0) {
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        out.Append(c);
    }
    if (!out.Text().empty() && out.Text().back() == '\r') {
        out.PopBack();
    }
    return any;
}

// Kept at file level because OnSignal has no other way to reach it. The contents are valid only
// while terminalChanged is set.
struct termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;

void RestoreTerminal()
{
    if (terminalChanged) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        terminalChanged = 0;
    }
}

// An interrupt while echo is off must not leave the terminal silent.
void OnSignal(int sig)
{
    // The order matters: terminal first, then the registered cleanup, then the default action is
    // put back and the signal raised again, so the parent process sees a death by that signal and
    // not a normal exit.
    RestoreTerminal();
    Platform::RunSignalCleanup();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

const int guardedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void ReadPassword(SecretBuffer& out)
{
    // With piped input there is no prompt and no terminal state to change; one line is the
    // password.
    if (!isatty(STDIN_FILENO)) {
        ReadLine(STDIN_FILENO, out);
        return;
    }
    constexpr std::size_t count = sizeof guardedSignals / sizeof guardedSignals[0];
    struct sigaction previous[count];
    bool quiet = false;
    if (tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        // The handlers go in before echo is turned off, so there is no moment in which an
        // interrupt could leave the terminal silent. previous[i] belongs to guardedSignals[i] for
        // the restore below.
        for (std::size_t i = 0; i < count; ++i) {
            sigaction(guardedSignals[i], &sa, &previous[i]);
        }
        struct termios silent = savedTerminal;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the line feed, so after Enter the next output starts on a new line
        // although the password was not shown.
        silent.c_lflag |= ECHONL;
        // Set before the call: a signal arriving just after tcsetattr must already find the flag,
        // or RestoreTerminal would do nothing.
        terminalChanged = 1;
        quiet = tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
        if (!quiet) {
            terminalChanged = 0;
            for (std::size_t i = 0; i < count; ++i) {
                sigaction(guardedSignals[i], &previous[i], nullptr);
            }
        }
    }
    // The prompt comes once echo is off, so nothing typed after it is shown.
    const std::string prompt = "シークレット機能を解除します\nパスワードを入力してください: ";
    std::fflush(stdout);
    std::fwrite(prompt.data(), 1, prompt.size(), stderr);
    std::fflush(stderr);

    ReadLine(STDIN_FILENO, out);
    if (quiet) {
        // Echo comes back while the handlers are still in place; only then do the earlier signal
        // actions return.
        RestoreTerminal();
        for (std::size_t i = 0; i < count; ++i) {
            sigaction(guardedSignals[i], &previous[i], nullptr);
        }
    }
}

} // namespace

void InstallMessageHandler()
{
    Platform::SetMsgBoxHandler([](const std::string& text, int flags, const std::string&) {
        Message(text);
        return SafeAnswer(flags);
    });
    // A terminal bell for every loader message would only be noise in scripts.
    Platform::SetBeepHandler([] {});
}

int StatusFromMessages()
{
    return messagesShown > 0 ? ExitMessage : ExitOk;
}

void Message(const std::string& utf8)
{
    ++messagesShown;
    PrintLine(utf8);
}

int UsageError(const std::string& reason)
{
    PrintLine(reason + " (see palnote-cli --help)");
    return ExitUsage;
}

bool LoadFiles(const std::vector<std::string>& files, std::vector<std::string>* incomplete)
{
    int before = messagesShown;
    for (const std::string& file : files) {
        // A file that fails does not stop the loop, so later files are still appended and
        // incomplete can name several.
        if (LoadMemoFile(Store, file) != LoadResult::Loaded && incomplete) {
            incomplete->push_back(file);
        }
    }
    // Fixed before ShowReplaced, so the note about replaced characters does not make the load
    // count as failed.
    const bool loaded = messagesShown == before;
    TextInput::ShowReplaced();
    return loaded;
}

bool TakeEncoding(std::vector<std::string>& args, std::string& error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            break;
        }
        std::string value;
        std::size_t taken = 1;
        if (args[i] == "--encoding") {
            if (i + 1 >= args.size()) {
                error = "option --encoding needs a value (auto, sjis or utf-8)";
                return false;
            }
            value = args[i + 1];
            taken = 2;
        } else if (args[i].rfind("--encoding=", 0) == 0) {
            value = args[i].substr(11);
        } else {
            continue;
        }
        if (value == "auto") {
            TextInput::SetEncoding(TextInput::Encoding::Auto);
        } else if (value == "sjis") {
            TextInput::SetEncoding(TextInput::Encoding::Sjis);
        } else if (value == "utf-8") {
            TextInput::SetEncoding(TextInput::Encoding::Utf8);
        } else {
            error = "unknown encoding \"" + value + "\" (auto, sjis or utf-8)";
            return false;
        }
        // Erasing moves the next argument to index i, so i steps back to meet it after the loop's
        // ++i. For {"--encoding", "sjis", "f"} two entries go at i = 0; the unsigned index wraps
        // round and ++i brings it to 0 again, now "f".
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i + taken));
        --i;
    }
    return true;
}

bool SaveStore(const std::string& out, bool keepVersion)
{
    int before = messagesShown;
    // The settings file is read only when there is an old file to keep.
    struct stat st;
    // The tests run left to right, so the settings file is not opened when the caller wants no
    // kept version or OUT does not exist yet.
    const bool keep = keepVersion && ::stat(out.c_str(), &st) == 0 && KeepVersionSetting(SettingsFileName);
    bool keptNone = false;
    if (SaveMemoFile(Store, out, keep, &keptNone)) {
        // OUT was saved: that no kept version was made is told, but is no failure of the command.
        if (keptNone) {
            // Takes the note about the missing kept version back out of the count, so it is
            // printed but does not turn the exit status into 1.
            --messagesShown;
        }
        return true;
    }
    // A reason already shown by SaveMemoFile is enough; this line is only for a failure that came
    // without one.
    if (messagesShown == before) {
        Message("cannot write " + out);
    }
    return false;
}

bool OutputReplaceable(const std::string& out)
{
    std::string reason;
    if (Platform::CanReplaceFile(out, reason)) {
        return true;
    }
    Message("ファイルを保存できませんでした\n" + out + "\n" + reason);
    return false;
}

std::string Utf8(const std::string& sjis)
{
    return Commands::Utf8Text(sjis);
}

int WriteOutput(const std::string& text)
{
    return FinishOutput(std::fwrite(text.data(), 1, text.size(), stdout) == text.size());
}

int FinishOutput(bool written)
{
    // The flush stands first so it runs even after a failed write. Output is buffered, so a full
    // disk may show up only here.
    const bool ok = std::fflush(stdout) == 0 && written;
    if (!ok) {
        Message(std::string("cannot write the output: ") + std::strerror(errno));
        return ExitUsage;
    }
    return StatusFromMessages();
}

Commands::UnlockResult UnlockSecrets()
{
    std::string stored = Commands::ReadStoredPassword(SettingsFileName);
    // The prompt is handed over as a callback, so Commands::UnlockSecrets decides whether the user
    // is asked at all.
    const auto ask = [] {
        SecretBuffer typed;
        ReadPassword(typed);
        std::string text = typed.Text();
        typed.Wipe();
        return text;
    };
    // The CLI never writes the settings file, so a legacy plain password is not rehashed here.
    const Commands::UnlockResult result = Commands::UnlockSecrets(Store, stored, ask, false);
    if (result == Commands::UnlockResult::Cancelled) {
        Message("no password entered; secret memos stay locked");
    }
    return result;
}

// ---- options ----

const Options::Option* Options::findLong(const std::string& name) const
{
    for (const Option& s : options_) {
        if (s.Long == name) {
            return &s;
        }
    }
    return nullptr;
}

const Options::Option* Options::findShort(char c) const
{
    for (const Option& s : options_) {
        // Options without a short letter hold 0; the first test keeps them from matching a NUL
        // character.
        if (s.Short != 0 && s.Short == c) {
            return &s;
        }
    }
    return nullptr;
}

bool Options::Parse(const std::vector<std::string>& args)
{
    // Clearing the results lets one Options object parse again. Parsing stops at the first error,
    // and given_ then holds only what came before it.
    given_.clear();
    operands_.clear();
    error_.clear();
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument are shorter than two characters and so count as
        // operands.
        if (optionsDone || a.size() < 2 || a[0] != '-') {
            operands_.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsDone = true;
            continue;
        }
        const Option* option = nullptr;
        std::string value;
        bool hasValue = false;
        std::string shown;
        if (a[1] == '-') {
            std::string name = a.substr(2);
            // The first "=" splits, so "--name=a=b" gives the value "a=b". "--name=" sets hasValue
            // with an empty value, and the next argument is not consumed.
            std::size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
                hasValue = true;
            }
            shown = "--" + name;
            option = findLong(name);
            if (option && !option->TakesValue && hasValue) {
                error_ = "option " + shown + " takes no value";
                return false;
            }
        } else {
            shown = a.substr(0, 2);
            option = findShort(a[1]);
            // The rest of the word is the value: "-oout.txt" gives "out.txt". Flags therefore
            // cannot be bundled; "-hx" is refused where h is a flag.
            if (option && a.size() > 2) {
                if (!option->TakesValue) {
                    error_ = "option " + shown + " takes no value";
                    return false;
                }
                value = a.substr(2);
                hasValue = true;
            }
        }
        if (!option) {
            error_ = "unknown option " + shown;
            return false;
        }
        if (option->TakesValue && !hasValue) {
            if (i + 1 >= args.size()) {
                error_ = "option " + shown + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, even if it starts with "-".
            value = args[++i];
        }
        // Stored under the long name, so Has and Value need not know which form was typed. A flag
        // is stored with an empty value.
        given_.emplace_back(option->Long, value);
    }
    return true;
}

bool Options::Has(const std::string& name) const
{
    for (const auto& g : given_) {
        if (g.first == name) {
            return true;
        }
    }
    return false;
}

std::string Options::Value(const std::string& name, const std::string& def) const
{
    std::string v = def;
    // Runs to the end so that the last one wins: "-o a -o b" gives "b". An option given with an
    // empty value yields that empty string, not def.
    for (const auto& g : given_) {
        if (g.first == name) {
            v = g.second;
        }
    }
    return v;
}

int PrintUsage(const char* usage)
{
    std::string text = std::string("Usage:\n") + usage;
    // The usage text itself asks for the section by holding this phrase, so rewording it there
    // drops the section from the output.
    if (text.find("(see Encodings below)") != std::string::npos) {
        text += '\n';
        text += UsageEncodings;
    }
    return WriteOutput(text);
}

bool ParseCommand(Options& opt, const std::vector<std::string>& args, const char* name, const char* usage, int& status)
{
    if (!opt.Parse(args)) {
        status = UsageError(std::string(name) + ": " + opt.Error());
        return false;
    }
    // Looked at only after a successful parse: --help beside an unknown option is still a usage
    // error.
    if (opt.Has("help")) {
        status = PrintUsage(usage);
        return false;
    }
    return true;
}

} // namespace Cli
