// The help calls of the program, answered by the program's own help window.
#include "platform/qt/help.h"

#include <QApplication>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "platform/messagebox.h"
#include "platform/qt/helpviewer.h"
#include "platform/qt/qtext.h"

namespace {

QPointer<HelpViewer>& Viewer()
{
    static QPointer<HelpViewer> v;
    return v;
}

void ReportMissing(const QString& helpFile)
{
    QString where;
    for (const QString& dir : HelpDirs()) {
        where += QStringLiteral("\n  ") + dir;
    }
    const QString text = U8("ヘルプファイル「") + helpFile + U8("」が見つかりません。\n")
        + U8("次のどれかのディレクトリに置いてください:") + where;
    Platform::Beep();
    Platform::MsgBox(text.toStdString(), Platform::vbExclamation);
}

// Down and right of the owner, but whole on the owner's screen: on a small or
// scaled screen it is shrunk to fit and moved in from the edges.
void PlaceBeside(QWidget* viewer, QWidget* owner)
{
    const QScreen* screen = owner->screen();
    QRect r(owner->frameGeometry().topLeft() + QPoint(40, 40), viewer->size());
    if (screen) {
        const QRect room = screen->availableGeometry();
        // The viewer's frame is not known before it is shown: take the owner's.
        const QSize frame = owner->frameGeometry().size() - owner->size();
        r.setSize(r.size().boundedTo(room.size() - frame));
        r.moveLeft(std::max(room.left(), std::min(r.left(), room.right() + 1 - r.width() - frame.width())));
        r.moveTop(std::max(room.top(), std::min(r.top(), room.bottom() + 1 - r.height() - frame.height())));
    }
    viewer->resize(r.size());
    viewer->move(r.topLeft());
}

// The window for helpFile, loaded; nullptr (after telling the user) when there is none.
HelpViewer* OpenViewer(QWidget* owner, const QString& helpFile)
{
    const QString path = FindHelpFile(helpFile);
    if (path.isEmpty()) {
        ReportMissing(helpFile);
        return nullptr;
    }
    HelpViewer* v = Viewer();
    if (v && v->FilePath() == path) {
        return v;
    }
    // A window of its own, not a child of the owner: it stays usable while the
    // main window is disabled (during a transfer, when its help is wanted most).
    HelpViewer* fresh = new HelpViewer(nullptr);
    if (!fresh->LoadFile(path)) {
        delete fresh;
        Platform::Beep();
        Platform::MsgBox((U8("ヘルプファイル「") + path + U8("」を読み込めません。")).toStdString(),
                         Platform::vbExclamation);
        return nullptr;
    }
    if (v) {
        fresh->setGeometry(v->geometry());
        v->close();
    } else if (owner) {
        PlaceBeside(fresh, owner);
    }
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, fresh, &QObject::deleteLater);
    Viewer() = fresh;
    return fresh;
}

void Present(HelpViewer* v)
{
    v->show();
    v->raise();
    v->activateWindow();
}

} // namespace

HelpViewer* HelpViewer::Instance()
{
    return Viewer();
}

namespace Platform {

void WinHelp(QWidget* owner, const QString& helpFile, int command, const QString& key)
{
    if (command == HELP_QUIT) {
        if (HelpViewer* v = Viewer()) {
            v->close(); // deletes itself
        }
        return;
    }
    if (command != HELP_CONTENTS && command != HELP_PARTIALKEY) {
        return;
    }
    HelpViewer* v = OpenViewer(owner, helpFile);
    if (!v) {
        return;
    }
    if (command == HELP_CONTENTS) {
        v->ShowContents();
    } else {
        if (v->CurrentTopic() < 0) {
            v->ShowContents();
        }
        v->ShowKeywordSearch(key);
    }
    Present(v);
}

} // namespace Platform
