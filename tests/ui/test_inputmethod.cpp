// Input through a real input method: the window on a real X server (Xvfb) with
// QT_IM_MODULE=ibus and an ibus daemon on a private session bus. Keys are handed
// to Qt's input context as the X server's key events are; the engine's pre-edit
// and commit come back through Qt's ibus plugin as a Japanese engine's do.
#include "store/memostore.h"
#include "tests/support/daemon.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/qt_main.h"
#include "tests/support/qt_modal.h"
#include "ui/formmain.h"
#include "ui/formmemo.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <private/qguiapplication_p.h>
#include <qpa/qplatforminputcontext.h>
#include <qpa/qplatformintegration.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace TestSupport;

namespace {

constexpr int StartTimeoutMs = 10000;
constexpr uint XkMultiKey = 0xff20; // the Compose key

// A display of its own, a session bus of its own and an ibus daemon on it with
// the plain keyboard engine (whose Compose sequences show a pre-edit before
// they commit), set up before the QApplication so that Qt's plugin finds them.
class ImSession
{
public:
    bool Start()
    {
        for (const char* program : {"dbus-daemon", "ibus-daemon", "ibus", "timeout"}) {
            if (FindProgram(program).empty()) {
                reason_ = std::string(program) + " is not installed (scripts/install-deps.sh installs it)";
                return false;
            }
        }
        // ibus keeps its address file and caches under these; the user's stay untouched.
        setenv("XDG_CONFIG_HOME", home_.File("config").c_str(), 1);
        setenv("XDG_CACHE_HOME", home_.File("cache").c_str(), 1);
        const std::string display = StartXServer(x_, &reason_);
        if (display.empty()) {
            return false;
        }
        setenv("DISPLAY", display.c_str(), 1);
        if (!bus_.Start({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, 3)) {
            return Fail("dbus-daemon did not start");
        }
        const std::string address = bus_.Line();
        if (address.empty()) {
            return Fail("dbus-daemon gave no address");
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        if (!ibus_.Start({"ibus-daemon", "--single", "--emoji-extension=disable", "--cache=none"})) {
            return Fail("ibus-daemon did not start");
        }
        // The daemon answers once its address file is written; then the engine is chosen.
        const QString busDir = QString::fromStdString(home_.File("config/ibus/bus"));
        std::string engineError;
        const bool engineSet = WaitUntil(
            [&] {
                if (!ibus_.Running()) {
                    return true;
                }
                if (QDir(busDir).isEmpty()) {
                    return false;
                }
                const ProcessResult r
                    = RunProcess({FindProgram("timeout"), "5", FindProgram("ibus"), "engine", "xkb:us::eng"});
                engineError = r.Err + r.SkipReason + std::to_string(r.ExitCode);
                return r.ExitCode == 0;
            },
            StartTimeoutMs);
        if (!ibus_.Running()) {
            return Fail("ibus-daemon ended at start");
        }
        if (!engineSet) {
            return Fail("ibus-daemon took no engine in time: " + engineError);
        }
        reason_.clear();
        return true;
    }

    bool Running() { return reason_.empty() && x_.Running() && bus_.Running() && ibus_.Running(); }
    const std::string& Reason() const { return reason_; }

private:
    bool Fail(const std::string& why)
    {
        reason_ = why;
        return false;
    }

    TempDir home_;
    Daemon x_;
    Daemon bus_;
    Daemon ibus_;
    std::string reason_ = "not started";
};

ImSession* Session = nullptr;

// The pre-edit strings the text box was shown, in order.
class PreeditRecorder : public QObject
{
public:
    QStringList Preedits;
    QString Committed;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::InputMethod) {
            const auto* im = static_cast<QInputMethodEvent*>(e);
            if (!im->preeditString().isEmpty()) {
                Preedits << im->preeditString();
            }
            Committed += im->commitString();
        }
        return QObject::eventFilter(o, e);
    }
};

class InputMethodTest : public MainWindowTest
{
};

// Qt's ibus plugin ships with Qt itself, whether or not a daemon runs here.
TEST_F(InputMethodTest, IbusPluginLoads)
{
    const QString file = QLibraryInfo::path(QLibraryInfo::PluginsPath)
        + QStringLiteral("/platforminputcontexts/libibusplatforminputcontextplugin.so");
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    QPluginLoader loader(file);
    ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();
    EXPECT_NE(loader.instance(), nullptr);
    const QJsonObject meta = loader.metaData();
    EXPECT_TRUE(meta.value(QStringLiteral("IID")).toString().contains(QStringLiteral("QPlatformInputContextFactory")));
    EXPECT_TRUE(meta.value(QStringLiteral("MetaData"))
                    .toObject()
                    .value(QStringLiteral("Keys"))
                    .toArray()
                    .contains(QStringLiteral("ibus")));
}

// A key pressed and released as the X server hands it to Qt: the platform's input
// context (Qt's ibus plugin) sees it first and passes it to the daemon.
void PressThroughInputMethod(QPlatformInputContext* ic, int qtKey, quint32 keysym, const QString& text)
{
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent e(type, qtKey, Qt::NoModifier, 0, keysym, 0, text);
        ic->filterEvent(&e);
    }
}

// Compose x x shows its pre-edit in the memo text, then commits ×, and the memo holds it in Shift-JIS.
TEST_F(InputMethodTest, PreeditFromIbusIsCommittedIntoMemoText)
{
    if (!Session->Running()) {
        PALNOTE_SKIP_WITHOUT_COMPONENT("no ibus session: " << Session->Reason());
    }
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    PutMemo({"あ", "仕事", "会議"});
    Open();
    w->MemoDialogMode = 0;
    auto d = std::make_unique<FormMemo>(w.get());
    d->show();
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get(), StartTimeoutMs));
    d->Text1->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == d->Text1; }, StartTimeoutMs));

    // Qt's plugin is the input context; it told the daemon of the focus before any key.
    QPlatformInputContext* ic = QGuiApplicationPrivate::platformIntegration()->inputContext();
    ASSERT_NE(ic, nullptr);
    EXPECT_TRUE(ic->isValid());
    EXPECT_STREQ(ic->metaObject()->className(), "QIBusPlatformInputContext");

    PreeditRecorder recorder;
    d->Text1->installEventFilter(&recorder);
    PressThroughInputMethod(ic, Qt::Key_Multi_key, XkMultiKey, QString());
    PressThroughInputMethod(ic, Qt::Key_X, 'x', QStringLiteral("x"));
    EXPECT_TRUE(WaitUntil([&] { return recorder.Preedits.contains(QStringLiteral("x")); }, StartTimeoutMs))
        << recorder.Preedits.join(QLatin1Char('|')).toStdString();
    // A pre-edit is shown, not yet typed.
    EXPECT_EQ(d->Text1->toPlainText(), QString());

    PressThroughInputMethod(ic, Qt::Key_X, 'x', QStringLiteral("x"));
    EXPECT_TRUE(WaitUntil([&] { return !d->Text1->toPlainText().isEmpty(); }, StartTimeoutMs));
    EXPECT_EQ(recorder.Committed, QStringLiteral("×"));
    EXPECT_EQ(d->Text1->toPlainText(), QStringLiteral("×"));

    d->Command1->click();
    ASSERT_EQ(Store.RecordCount, 2);
    EXPECT_EQ(Store.Record[1].Text, S("×"));
}

} // namespace

int main(int argc, char** argv)
{
    ImSession session;
    Session = &session;
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || std::string(argv[i]) == "--gtest_list_tests";
    }
    if (!listing && session.Start()) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QT_IM_MODULE", "ibus", 1);
    }
    return RunQtTests(argc, argv);
}
