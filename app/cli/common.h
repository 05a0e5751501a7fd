#pragma once
// Helpers shared by the palnote-cli subcommands: messages on standard error,
// loading and saving memo files through the core, the secret-memo password and
// a small option parser.

#include "commands/secret.h"

#include <string>
#include <vector>

namespace Cli {

// Exit statuses of every subcommand.
constexpr int ExitOk = 0;
constexpr int ExitMessage = 1; // a message of the program (loader, password...) was shown
constexpr int ExitUsage = 2; // usage error, or OUT could not be written

// Routes Platform::MsgBox to standard error: "palnote-cli: " and the text on one
// UTF-8 line, line breaks turned into blanks. Boxes that ask are answered with
// the choice that changes nothing (Cancel, or No for a Yes/No box).
void InstallMessageHandler();

// ExitMessage when a message was shown, else ExitOk.
int StatusFromMessages();

// One line on standard error, formatted like a message box of the program.
void Message(const std::string& utf8);

// Prints "palnote-cli: <reason>" and a pointer to --help; returns ExitUsage.
int UsageError(const std::string& reason);

// Appends every file to the global Store in order, as the append command does
// (same loader, same messages), then the one message of characters replaced
// by the geta mark, if any. Returns false when any load showed a message;
// the files that did not load completely are then added to incomplete.
bool LoadFiles(const std::vector<std::string>& files, std::vector<std::string>* incomplete = nullptr);

// Takes every "--encoding auto|sjis|utf-8" (or "--encoding=...") before a "--"
// out of args and sets how memo files and imports are read; false with error
// set for an unknown value.
bool TakeEncoding(std::vector<std::string>& args, std::string& error);

// Saves the global Store to out with SaveMemoFile (atomic: the old file is kept
// on failure). The old out is kept as out~ when keepVersion and the "Backup"
// setting of palnote.ini in the current directory both allow it; when it cannot
// be, OUT is saved all the same and the note of that is on standard error, with
// no effect on the exit status. On failure a one-line reason is on standard
// error; returns false.
bool SaveStore(const std::string& out, bool keepVersion = true);

// Whether SaveStore could replace out now (Platform::CanReplaceFile). When not,
// "ファイルを保存できませんでした", out and the reason are on standard error.
bool OutputReplaceable(const std::string& out);

// Shift-JIS memo bytes to UTF-8 for output.
std::string Utf8(const std::string& sjis);

// Prints "Usage:", usage and, where usage points to it, the Encodings section;
// returns the exit status (ExitUsage when standard output could not take it).
int PrintUsage(const char* usage);

// Writes text to standard output. Returns ExitUsage (with a message) when it
// could not be written, else StatusFromMessages().
int WriteOutput(const std::string& text);
// The same for output already written to stdout: written is false when a write failed.
int FinishOutput(bool written);

// Unlocks the secret memos as the unlock command does, with the password stored
// in palnote.ini of the current directory: asks on the terminal without echo, or
// reads one line from standard input when it is not a terminal. On success the
// store shows the secret memos.
Commands::UnlockResult UnlockSecrets();

// Minimal option parser: "--name value", "--name=value", "-x value", "-xvalue",
// flags, "--" ending the options; everything else is an operand.
class Options
{
public:
    struct Option
    {
        std::string Long; // "output" (without "--")
        char Short = 0; // 'o', or 0
        bool TakesValue = false;
    };

    explicit Options(std::vector<Option> options)
        : options_(std::move(options))
    {
    }

    // Returns false with error set on an unknown option or a missing value.
    bool Parse(const std::vector<std::string>& args);

    bool Has(const std::string& name) const;
    // The last value given for the option, or def.
    std::string Value(const std::string& name, const std::string& def = std::string()) const;
    const std::vector<std::string>& Operands() const { return operands_; }
    const std::string& Error() const { return error_; }

private:
    const Option* findLong(const std::string& name) const;
    const Option* findShort(char c) const;

    std::vector<Option> options_;
    std::vector<std::pair<std::string, std::string>> given_;
    std::vector<std::string> operands_;
    std::string error_;
};

// Parses the arguments of subcommand name, whose options include "help". True
// when the command goes on; otherwise status is the exit status: ExitUsage after
// a usage error, ExitOk after --help printed usage.
bool ParseCommand(Options& opt, const std::vector<std::string>& args, const char* name, const char* usage, int& status);

} // namespace Cli
