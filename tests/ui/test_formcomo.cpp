// The link settings dialog: opening state, labels, the device beside each
// port, OK and Cancel, and the menu command that opens it.
#include "ui/formcomo.h"

#include "formats/linkstream.h"
#include "platform/serial/mscomm.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/qt_grab.h"
#include "tests/support/qt_modal.h"
#include "ui/formmain.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

class FormComOptionTest : public TestSupport::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Open(QString(), "[Ports]\nCOM3=/dev/ttyUSB0\n");
        PortNumber = 2;
        PortSpeed = "9600";
        PortHandshaking = 2;
    }

    static int Checked(QRadioButton* const* buttons, int first, int last)
    {
        int found = -1;
        for (int i = first; i <= last; ++i) {
            if (buttons[i]->isChecked()) {
                EXPECT_EQ(found, -1) << "two options checked";
                found = i;
            }
        }
        return found;
    }
};

TEST_F(FormComOptionTest, OpensWithTheStoredSettings)
{
    FormComOption d(w.get());
    EXPECT_EQ(d.windowTitle(), U("通信条件設定"));
    const char* frames[4] = {"ﾎﾟｰﾄ番号", "通信速度(bps)", "フロー制御", "DB-Zの設定"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.Frame[i]->title(), U(frames[i]));
        EXPECT_EQ(d.OptComPort[i]->text(), QStringLiteral("COM%1").arg(i + 1));
    }
    EXPECT_EQ(d.OptSpeed[0]->text(), QStringLiteral("1200"));
    EXPECT_EQ(d.OptSpeed[3]->text(), QStringLiteral("9600"));
    EXPECT_EQ(d.OptFlow[1]->text(), U("Xon/off"));
    EXPECT_EQ(d.OptFlow[2]->text(), U("ﾊｰﾄﾞﾌﾛｰ"));
    EXPECT_EQ(d.OptFlow[0], nullptr);
    EXPECT_EQ(d.OkBotn->text(), QStringLiteral("OK"));
    EXPECT_TRUE(d.OkBotn->isDefault());
    EXPECT_EQ(d.CancelBotn->text(), QStringLiteral("Cancel"));

    EXPECT_EQ(Checked(d.OptComPort, 0, 3), 1);
    EXPECT_EQ(Checked(d.OptSpeed, 0, 3), 3);
    EXPECT_EQ(Checked(d.OptFlow, 1, 2), 2);
    const char* labels[6]
        = {"ﾎﾞｰﾚｰﾄ   :9600", "ﾃﾞｰﾀｰ長  :8", "ｽﾄｯﾌﾟﾋﾞｯﾄ:1", "ﾊﾟﾘﾃｨﾋﾞｯﾄ:無", "Xﾊﾟﾗﾒｰﾀ  :無", "CSﾓﾆﾀｰ   :無"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(d.LabelS[i]->text(), U(labels[i])) << i;
        EXPECT_TRUE(d.LabelS[i]->font().fixedPitch() || QFontInfo(d.LabelS[i]->font()).fixedPitch()) << i;
    }
    // Beside each port, the device it maps to.
    EXPECT_EQ(d.LabelDevice[0]->text(), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(d.LabelDevice[2]->text(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(d.LabelDevice[3]->text(), QStringLiteral("/dev/ttyS3"));
    TestSupport::GrabIfAsked(&d, "formcomo.png");
}

TEST_F(FormComOptionTest, OrganizerLinesLineUpTheirColonsAndFit)
{
    FormComOption d(w.get());
    d.show();
    TestSupport::Pump();
    int colonX = -1;
    for (int i = 0; i < 6; ++i) {
        const QLabel* l = d.LabelS[i];
        const QFontMetrics fm(l->font());
        const QString text = l->text();
        const int x = l->x() + fm.horizontalAdvance(text.left(text.indexOf(QLatin1Char(':'))));
        if (i == 0) {
            colonX = x;
        }
        EXPECT_EQ(x, colonX) << i;
        EXPECT_LE(fm.horizontalAdvance(text), l->width()) << i; // not clipped
        EXPECT_LE(l->geometry().bottom(), d.Frame[3]->height()) << i;
    }
}

TEST_F(FormComOptionTest, OutOfRangeValuesSelectNothing)
{
    struct Case
    {
        int Port;
        const char* Speed;
        int Flow;
    };
    for (const Case& c : {Case {7, "19200", 0}, Case {0, "", 3}}) {
        PortNumber = c.Port;
        PortSpeed = c.Speed;
        PortHandshaking = static_cast<int16_t>(c.Flow);
        FormComOption d(w.get());
        EXPECT_EQ(Checked(d.OptComPort, 0, 3), -1);
        EXPECT_EQ(Checked(d.OptSpeed, 0, 3), -1);
        EXPECT_EQ(Checked(d.OptFlow, 1, 2), -1);
        EXPECT_EQ(d.LabelS[0]->text(), U("ﾎﾞｰﾚｰﾄ   :") + QString::fromUtf8(c.Speed));
        EXPECT_EQ(d.LabelS[4]->text(), U("Xﾊﾟﾗﾒｰﾀ  :有"));
        // OK with nothing chosen keeps every setting.
        d.OkBotn->click();
        EXPECT_EQ(PortNumber, c.Port);
        EXPECT_EQ(PortSpeed, c.Speed);
        EXPECT_EQ(PortHandshaking, c.Flow);
    }
}

TEST_F(FormComOptionTest, ChoosingChangesTheOrganizerLinesAndCancelKeepsTheSettings)
{
    FormComOption d(w.get());
    d.OptSpeed[1]->click();
    EXPECT_EQ(d.LabelS[0]->text(), U("ﾎﾞｰﾚｰﾄ   :2400"));
    d.OptFlow[1]->click();
    EXPECT_EQ(d.LabelS[4]->text(), U("Xﾊﾟﾗﾒｰﾀ  :有"));
    d.OptFlow[2]->click();
    EXPECT_EQ(d.LabelS[4]->text(), U("Xﾊﾟﾗﾒｰﾀ  :無"));
    d.OptComPort[3]->click();
    EXPECT_EQ(d.LabelS[0]->text(), U("ﾎﾞｰﾚｰﾄ   :2400"));
    d.CancelBotn->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(PortNumber, 2);
    EXPECT_EQ(PortSpeed, "9600");
    EXPECT_EQ(PortHandshaking, 2);
}

TEST_F(FormComOptionTest, ChoosingWithTheArrowKeysChangesTheOrganizerLines)
{
    FormComOption d(w.get());
    d.show();
    TestSupport::Pump();
    auto press = [](QWidget* target, int key) {
        target->setFocus();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &up);
    };
    press(d.OptSpeed[3], Qt::Key_Up); // 9600 sits below 2400
    ASSERT_EQ(Checked(d.OptSpeed, 0, 3), 1);
    EXPECT_EQ(d.LabelS[0]->text(), U("ﾎﾞｰﾚｰﾄ   :2400"));
    press(d.OptFlow[2], Qt::Key_Left);
    ASSERT_EQ(Checked(d.OptFlow, 1, 2), 1);
    EXPECT_EQ(d.LabelS[4]->text(), U("Xﾊﾟﾗﾒｰﾀ  :有"));
}

TEST_F(FormComOptionTest, OkStoresTheChoiceAndSetsThePortAtOnce)
{
    const int handshakingBefore = w->Comm1->Handshaking();
    FormComOption d(w.get());
    d.OptComPort[2]->click();
    d.OptSpeed[2]->click();
    d.OptFlow[1]->click();
    d.OkBotn->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(PortNumber, 3);
    EXPECT_EQ(PortSpeed, "4800");
    EXPECT_EQ(PortHandshaking, 1);
    EXPECT_EQ(w->Comm1->CommPort(), 3);
    EXPECT_EQ(w->Comm1->Settings(), QStringLiteral("4800,n,8,1"));
    // The flow control reaches the port only at the next transfer.
    EXPECT_EQ(w->Comm1->Handshaking(), handshakingBefore);
}

TEST_F(FormComOptionTest, TheMenuOpensItModally)
{
    TestSupport::OnNextModal([](QWidget* dialog) {
        auto* d = qobject_cast<FormComOption*>(dialog);
        ASSERT_NE(d, nullptr);
        d->OptSpeed[0]->click();
        d->OkBotn->click();
    });
    w->Menu_DBZCom_Click();
    EXPECT_TRUE(TestSupport::ModalWasHandled());
    EXPECT_EQ(PortSpeed, "1200");

    TestSupport::OnNextModal([](QWidget* dialog) {
        auto* d = qobject_cast<FormComOption*>(dialog);
        ASSERT_NE(d, nullptr);
        d->OptSpeed[3]->click();
        d->close(); // the close box changes nothing
    });
    w->Menu_DBZCom_Click();
    EXPECT_TRUE(TestSupport::ModalWasHandled());
    EXPECT_EQ(PortSpeed, "1200");
}

} // namespace
