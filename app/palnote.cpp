// palnote: the window program.
//   palnote [memo file]                       opens the window (the whole command line is the file)
//   palnote --screenshot PICTURE [memo file]  draws the main window offscreen into PICTURE (PNG)
//   palnote --help | --version                 prints the usage or the version (unless such a file exists)
#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/instance.h"
#include "platform/qt/startupnotify.h"
#include "platform/signalcleanup.h"
#include "store/layout.h"
#include "store/memostore.h"
#include "ui/application.h"
#include "ui/formmain.h"
#include "ui/twips.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QStringList>
#include <QTranslator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

const char* const Usage = R"TEXT(Usage: palnote [FILE]
       palnote --screenshot PICTURE [FILE]
       palnote --help | --version

Opens the PALNOTE window, a memo manager for the SHARP DB-Z organizer.
The whole command line, its words joined with blanks, is the name of the
memo file to open; without one the window starts untitled ("MEMO (無題)").
When a running copy has the same file open (or, started without one, is
untitled too), its window is raised and this copy ends; otherwise it asks
"PALNOTEは既に実行中です" first.

Options:
  --screenshot PICTURE [FILE]
                 draws the main window with FILE offscreen into PICTURE (PNG),
                 prints the picture's full path and ends (no display needed);
                 messages go to standard error and are answered Yes or OK
  --help         prints this text and ends
  --version      prints the version and ends
  --help and --version count only as the whole command line, and only when
  no file of that name is in the current directory (else it is opened).

Environment:
  QT_QPA_PLATFORM  the Qt platform (e.g. offscreen, xcb, wayland)
  XDG_RUNTIME_DIR  where the running copies listen for a later start
  XDG_ACTIVATION_TOKEN
                   handed to the running copy that raises its window (Wayland)
  DESKTOP_STARTUP_ID
                   the launcher's startup id, handed over in its place where
                   there is none; on X11 this copy ends the launcher's
                   "starting" feedback with it when the running copy takes over
  QT_IM_MODULE     the input method for Japanese (fcitx or ibus)

Files:
  palnote.ini      the settings, in the current directory
  palnote.hlp      the help: in the current directory, beside the program,
                   or in share/palnote of the installation

Exit status:
  0  the window was closed, or the running copy took over; --help, --version
  1  --screenshot could not write PICTURE, or --help or --version their text
)TEXT";

// Prints the text of --help or --version; 1 when standard output did not take it.
int PrintInfo(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) {
        return 0;
    }
    std::fprintf(stderr, "palnote: cannot write the output: %s\n", std::strerror(errno));
    return 1;
}

// A lone --help or --version asks for the text, unless it names a file after all.
bool IsInfoRequest(int argc, char** argv, const char* option)
{
    struct stat st
    {
    };
    return argc == 2 && std::strcmp(argv[1], option) == 0 && ::stat(argv[1], &st) != 0;
}

// The file name exactly as given: its bytes need not be UTF-8.
std::string JoinArgBytes(int argc, char** argv, int from)
{
    std::string joined;
    for (int i = from; i < argc; ++i) {
        if (i > from) {
            joined += ' ';
        }
        joined += argv[i];
    }
    return joined;
}

QString JoinArgs(int argc, char** argv, int from)
{
    QStringList parts;
    for (int i = from; i < argc; ++i) {
        parts << QString::fromLocal8Bit(argv[i]);
    }
    return parts.join(QLatin1Char(' '));
}

// Messages go to standard error and are answered with answer (no window).
void AnswerMessagesOnStderr(int answer)
{
    Platform::SetMsgBoxHandler([answer](const std::string& text, int flags, const std::string& title) {
        std::fprintf(stderr, "MSGBOX [%s] flags=%d: %s\n", title.c_str(), flags, text.c_str());
        std::fflush(stderr);
        if (answer > 0) {
            return answer;
        }
        return (flags & 7) == Platform::vbYesNo || (flags & 7) == Platform::vbYesNoCancel ? int(Platform::vbYes)
                                                                                          : int(Platform::vbOK);
    });
    Platform::SetBeepHandler([] {});
}

int Screenshot(const QString& picture, const QString& memoFile)
{
    AnswerMessagesOnStderr(0);
    Store.FillCategoryCodeTable();
    LayoutScale scale;
    FormMain window(scale, memoFile);
    window.show();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    const QPixmap pixmap = window.grab();
    if (!pixmap.save(picture, "PNG")) {
        std::fprintf(stderr, "palnote: cannot write %s\n", picture.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s\n", QFileInfo(picture).absoluteFilePath().toLocal8Bit().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Before any window: these need no display.
    if (IsInfoRequest(argc, argv, "--help")) {
        return PrintInfo(Usage);
    }
    if (IsInfoRequest(argc, argv, "--version")) {
        return PrintInfo(std::string("palnote ") + PALNOTE_VERSION + "\n");
    }
    // A signal that ends the window takes its half-written files with it.
    Platform::InstallSignalCleanup();
    // Before the QApplication: its xcb plugin takes DESKTOP_STARTUP_ID out of the environment.
    const QByteArray activationToken = Platform::StartupActivationToken();
    const QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID");
    const bool screenshot = argc >= 3 && std::strcmp(argv[1], "--screenshot") == 0;
    if (screenshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    PalnoteApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("palnote"));
    InitPalnoteResources();
    QApplication::setWindowIcon(QIcon(PalnotePicture()));
    Platform::InstallQtHandlers();
    // The program speaks Japanese whatever the locale: so do Qt's own dialogs, where the translation is installed.
    QTranslator qtJapanese;
    if (qtJapanese.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtJapanese);
    }

    if (screenshot) {
        return Screenshot(QString::fromLocal8Bit(argv[2]), JoinArgs(argc, argv, 3));
    }

    const FormMain::FileNameBytes commandLine {JoinArgBytes(argc, argv, 1)};
    if (!Platform::MayStart(CaptionKey(commandLine.Bytes), activationToken)) {
        // Handed over without a window: Qt never ends the launcher's "starting" feedback.
        Platform::EndStartupFeedback(startupId);
        return 0;
    }

    Store.FillCategoryCodeTable();
    // The window opens the file while it is built, outside any event handler: a
    // file too large to show leaves the window untitled and empty instead.
    LayoutScale scale; // outlives the window, which keeps it
    std::unique_ptr<FormMain> window;
    if (!RunOrReportOutOfMemory([&] {
            window = std::make_unique<FormMain>(scale, commandLine);
            return true;
        })) {
        Store.Clear();
        window = std::make_unique<FormMain>(scale, QString());
    }
    window->show();

    // Every copy answers for its own window, so a later start finds any of them.
    // Compared by the file name's bytes, which the caption alone may not tell apart.
    Platform::InstanceServer server(
        [&window](const QString& asked) { return asked == CaptionKey(window->CurrentPath()); },
        [&window](const QByteArray& token) { Platform::RaiseWindow(window.get(), token); });
    server.Listen();
    return app.exec();
}
