#include "ui/formcomo.h"

#include "formats/linkstream.h"
#include "platform/qt/qtext.h"
#include "platform/serial/mscomm.h"
#include "ui/formmain.h"
#include "ui/twips.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>

namespace {

const TwipRect DesignForm {0, 0, 5295, 3315};
const char* const PortTags[4] = {"1", "2", "3", "4"};
const char* const SpeedTags[4] = {"1200", "2400", "4800", "9600"};

QString BaudCaption(const QString& speed)
{
    return U8("ﾎﾞｰﾚｰﾄ   :") + speed;
}

QString Tag(const QWidget* w)
{
    return w->property("Tag").toString();
}

} // namespace

FormComOption::FormComOption(FormMain* owner)
    : QDialog(owner)
    , owner_(owner)
{
    setObjectName(QStringLiteral("FormComOption"));
    setWindowTitle(U8("通信条件設定"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    const char* const frameCaptions[4] = {"ﾎﾟｰﾄ番号", "通信速度(bps)", "フロー制御", "DB-Zの設定"};
    for (int i = 0; i < 4; ++i) {
        Frame[i] = new QGroupBox(U8(frameCaptions[i]), this);
        Frame[i]->setObjectName(QStringLiteral("Frame_%1").arg(i));
    }

    // Each group of option buttons lives in its own frame, so the groups choose independently.
    for (int i = 0; i < 4; ++i) {
        OptComPort[i] = new QRadioButton(QStringLiteral("COM%1").arg(i + 1), Frame[0]);
        OptComPort[i]->setObjectName(QStringLiteral("OptComPort_%1").arg(i));
        OptComPort[i]->setProperty("Tag", QString::fromLatin1(PortTags[i]));
        LabelDevice[i] = new QLabel(Frame[0]);
        LabelDevice[i]->setObjectName(QStringLiteral("LabelDevice_%1").arg(i));
        LabelDevice[i]->setTextFormat(Qt::PlainText);
        LabelDevice[i]->setForegroundRole(QPalette::PlaceholderText);

        OptSpeed[i] = new QRadioButton(QString::fromLatin1(SpeedTags[i]), Frame[1]);
        OptSpeed[i]->setObjectName(QStringLiteral("OptSpeed_%1").arg(i));
        OptSpeed[i]->setProperty("Tag", QString::fromLatin1(SpeedTags[i]));
        connect(OptSpeed[i], &QRadioButton::clicked, this, [this, i] { OptSpeed_Click(i); });
    }
    const char* const flowCaptions[3] = {"", "Xon/off", "ﾊｰﾄﾞﾌﾛｰ"};
    for (int i = 1; i <= 2; ++i) {
        OptFlow[i] = new QRadioButton(U8(flowCaptions[i]), Frame[2]);
        OptFlow[i]->setObjectName(QStringLiteral("OptFlow_%1").arg(i));
        OptFlow[i]->setProperty("Tag", QString::number(i));
        connect(OptFlow[i], &QRadioButton::clicked, this, [this, i] { OptFlow_Click(i); });
    }

    const char* const labels[6]
        = {"ﾎﾞｰﾚｰﾄ   :9600", "ﾃﾞｰﾀｰ長  :8", "ｽﾄｯﾌﾟﾋﾞｯﾄ:1", "ﾊﾟﾘﾃｨﾋﾞｯﾄ:無", "Xﾊﾟﾗﾒｰﾀ  :有", "CSﾓﾆﾀｰ   :無"};
    for (int i = 0; i < 6; ++i) {
        LabelS[i] = new QLabel(U8(labels[i]), Frame[3]);
        LabelS[i]->setObjectName(QStringLiteral("LabelS_%1").arg(i));
        LabelS[i]->setTextFormat(Qt::PlainText);
        LabelS[i]->setFont(MemoFont()); // fixed pitch keeps the colons in one column
    }

    OkBotn = new QPushButton(QStringLiteral("OK"), this);
    OkBotn->setObjectName(QStringLiteral("OkBotn"));
    OkBotn->setDefault(true);
    connect(OkBotn, &QPushButton::clicked, this, &FormComOption::OkBotn_Click);
    CancelBotn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBotn->setObjectName(QStringLiteral("CancelBotn"));
    connect(CancelBotn, &QPushButton::clicked, this, &FormComOption::CancelBotn_Click);
    // Access keys O / C (the captions carry none of their own).
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_O), this), &QShortcut::activated, OkBotn, &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_C), this), &QShortcut::activated, CancelBotn,
            &QPushButton::click);

    Form_Load();
}

void FormComOption::Form_Load()
{
    ScaleForm(this, DesignForm);
    setFixedSize(size());
    ScaleWidget(Frame[0], {120, 60, 2535, 1440});
    ScaleWidget(Frame[1], {120, 1560, 2535, 930});
    ScaleWidget(Frame[2], {120, 2550, 2535, 645});
    ScaleWidget(Frame[3], {2775, 60, 2400, 2160});
    for (int i = 0; i < 4; ++i) {
        ScaleWidget(OptComPort[i], {180, 300 + 270.0 * i, 960, 255});
        ScaleWidget(LabelDevice[i], {1140, 300 + 270.0 * i, 1335, 255});
        ScaleWidget(OptSpeed[i], {180 + 1200.0 * (i % 2), 300 + 300.0 * (i / 2), 1080, 255});
    }
    ScaleWidget(OptFlow[1], {180, 270, 1080, 255});
    ScaleWidget(OptFlow[2], {1380, 270, 1080, 255});
    for (int i = 0; i < 6; ++i) {
        ScaleWidget(LabelS[i], {180, 300 + 300.0 * i, 2130, 255});
    }
    ScaleWidget(OkBotn, {2835, 2400, 1110, 375});
    ScaleWidget(CancelBotn, {4065, 2400, 1110, 375});

    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        move(g.x() + g.width() / 2 - width() / 2, g.y() + g.height() / 2 - height() / 2);
    }

    const QString ini = owner_->SettingsPath;
    for (int i = 0; i < 4; ++i) {
        LabelDevice[i]->setText(MSComm::PortDevice(i + 1, ini));
        LabelDevice[i]->setToolTip(LabelDevice[i]->text());
    }
    if (PortNumber >= 1 && PortNumber <= 4) {
        OptComPort[PortNumber - 1]->setChecked(true);
    }
    LabelS[0]->setText(BaudCaption(QString::fromStdString(PortSpeed)));
    for (int i = 0; i < 4; ++i) {
        if (Tag(OptSpeed[i]).toStdString() == PortSpeed) {
            OptSpeed[i]->setChecked(true);
        }
    }
    if (PortHandshaking == 1 || PortHandshaking == 2) {
        OptFlow[PortHandshaking]->setChecked(true);
        OptFlow_Click(PortHandshaking);
    }
}

void FormComOption::OptSpeed_Click(int index)
{
    LabelS[0]->setText(BaudCaption(Tag(OptSpeed[index])));
}

void FormComOption::OptFlow_Click(int index)
{
    LabelS[4]->setText(index == 1 ? U8("Xﾊﾟﾗﾒｰﾀ  :有") : U8("Xﾊﾟﾗﾒｰﾀ  :無"));
}

void FormComOption::OkBotn_Click()
{
    MSComm* comm = owner_->Comm1;
    for (int i = 0; i < 4; ++i) {
        if (OptComPort[i]->isChecked()) {
            PortNumber = Tag(OptComPort[i]).toInt();
            if (comm) {
                comm->SetCommPort(PortNumber);
            }
            break;
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (OptSpeed[i]->isChecked()) {
            PortSpeed = Tag(OptSpeed[i]).toStdString();
            if (comm) {
                comm->SetSettings(PortSpeed + ",n,8,1");
            }
            break;
        }
    }
    for (int i = 1; i <= 2; ++i) {
        if (OptFlow[i]->isChecked()) {
            PortHandshaking = static_cast<int16_t>(Tag(OptFlow[i]).toInt());
            break;
        }
    }
    accept();
}

void FormComOption::CancelBotn_Click()
{
    reject();
}
