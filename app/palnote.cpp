// palnote: the window program.
//   palnote [memo file]                       opens the window (the whole command line is the file)
//   palnote --screenshot PICTURE [memo file]  draws the main window offscreen into PICTURE (PNG)
#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/instance.h"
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
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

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
    FormMain window(memoFile);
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
    const bool screenshot = argc >= 3 && std::strcmp(argv[1], "--screenshot") == 0;
    if (screenshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    PalnoteApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("palnote"));
    InitPalnoteResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/palnote.png")));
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
    if (!Platform::MayStart(CaptionKey(commandLine.Bytes))) {
        return 0;
    }

    Store.FillCategoryCodeTable();
    // The window opens the file while it is built, outside any event handler: a
    // file too large to show leaves the window untitled and empty instead.
    std::unique_ptr<FormMain> window;
    if (!RunOrReportOutOfMemory([&] {
            window = std::make_unique<FormMain>(commandLine);
            return true;
        })) {
        Store.Clear();
        window = std::make_unique<FormMain>(QString());
    }
    window->show();

    // Every copy answers for its own window, so a later start finds any of them.
    // Compared by the file name's bytes, which the caption alone may not tell apart.
    Platform::InstanceServer server([&window](const QString& asked) {
        return Platform::RaiseIfMatch(window.get(), asked == CaptionKey(window->CurrentPath()));
    });
    server.Listen();
    return app.exec();
}
