#include "ui/formdefs.h"

#include "import/importer.h"
#include "platform/qt/qtext.h"
#include "store/memostore.h"
#include "text/sjistext.h"
#include "ui/bytelimit.h"
#include "ui/formmain.h"
#include "ui/lineshape.h"
#include "ui/twips.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// Wide enough for a name of 20 half-width characters in the dialog font.
const TwipRect DesignForm {0, 0, 4530, 3600};

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption)
{
    auto* l = new QLabel(U8(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLineEdit* MakeBox(QWidget* parent, const char* name)
{
    auto* t = new QLineEdit(parent);
    t->setObjectName(QString::fromLatin1(name));
    return t;
}

void LimitBytes(QLineEdit* box, int maxBytes)
{
    box->setValidator(new ByteLimitValidator(maxBytes, box));
}

QString BoxText(const std::string& sjis)
{
    return ToQ(sjis);
}

std::string FromBox(const QLineEdit* box)
{
    std::string sjis;
    FromQ(box->text(), sjis); // the validator let only convertible text in
    return sjis;
}

// A typed quote would end a field of the memo file early. A box left as it
// was shown keeps the stored bytes, also ones the box cannot show.
std::string NameFromBox(const QLineEdit* box, const QString& shown, const std::string& stored)
{
    if (box->text() == shown) {
        return stored;
    }
    std::string sjis = FromBox(box);
    for (char& c : sjis) {
        if (c == '"') {
            c = '\'';
        }
    }
    return sjis;
}

} // namespace

FormDefSet::FormDefSet(FormMain* owner)
    : QDialog(owner)
    , owner_(owner)
{
    setObjectName(QStringLiteral("FormDefSet"));
    setWindowTitle(U8("デフォルト分類設定"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    UseGreyDialogPalette(this);

    Label2 = MakeLabel(this, "Label2", "一般テキストファイル分類");
    Label3 = MakeLabel(this, "Label3", "分類コード");
    Text1 = MakeBox(this, "Text1");
    Label4 = MakeLabel(this, "Label4", "分類名");
    Text2 = MakeBox(this, "Text2");
    Label5 = MakeLabel(this, "Label5", "ログ・ファイル分類");
    Label6 = MakeLabel(this, "Label6", "分類コード");
    Text3 = MakeBox(this, "Text3");
    Label7 = MakeLabel(this, "Label7", "分類名");
    Text4 = MakeBox(this, "Text4");

    CmdOk = new QPushButton(QStringLiteral("OK"), this);
    CmdOk->setObjectName(QStringLiteral("CmdOk"));
    CmdOk->setDefault(true);
    CmdOk->setAutoDefault(true);
    CmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    CmdCancel->setObjectName(QStringLiteral("CmdCancel"));
    CmdCancel->setAutoDefault(false);

    // Light and dark lines: a raised border, and two etched dividers.
    for (int i = 0; i < 4; ++i) {
        LineW[i] = new LineShape(this, QStringLiteral("LineW_%1").arg(i), QColor(255, 255, 255));
        Line1[i] = new LineShape(this, QStringLiteral("Line1_%1").arg(i), QColor(128, 128, 128));
    }

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Text4);
    setTabOrder(Text4, CmdOk);
    setTabOrder(CmdOk, CmdCancel);

    connect(Text1, &QLineEdit::textChanged, this, &FormDefSet::Text1_Change);
    connect(Text3, &QLineEdit::textChanged, this, &FormDefSet::Text3_Change);
    connect(CmdOk, &QPushButton::clicked, this, &FormDefSet::CmdOk_Click);
    connect(CmdCancel, &QPushButton::clicked, this, &FormDefSet::CmdCancel_Click);

    LimitBytes(Text1, CodeBytes);
    LimitBytes(Text3, CodeBytes);
    Form_Load();
    // After loading: a longer name from the settings file is shown whole; the
    // first edit brings it within the limit.
    LimitBytes(Text2, NameBytes);
    LimitBytes(Text4, NameBytes);
}

void FormDefSet::Form_Load()
{
    ScaleForm(this, DesignForm);
    setFixedSize(size());
    ScaleWidget(Label2, {240, 240, 3600, 255});
    ScaleWidget(Label3, {480, 630, 1215, 255});
    ScaleWidget(Text1, {1800, 570, 615, 360});
    ScaleWidget(Label4, {480, 1050, 1215, 255});
    ScaleWidget(Text2, {1800, 990, 2490, 360});
    ScaleWidget(Label5, {240, 1680, 3600, 255});
    ScaleWidget(Label6, {480, 2070, 1215, 255});
    ScaleWidget(Text3, {1800, 2010, 615, 360});
    ScaleWidget(Label7, {480, 2490, 1215, 255});
    ScaleWidget(Text4, {1800, 2430, 2490, 360});
    ScaleWidget(CmdOk, {1050, 3060, 1095, 375});
    ScaleWidget(CmdCancel, {2385, 3060, 1095, 375});
    // Raised border about the whole dialog: light top and left, dark bottom and right.
    ScaleLineShape(LineW[0], {60, 60, 4470, 60});
    ScaleLineShape(LineW[1], {60, 60, 60, 3540});
    ScaleLineShape(Line1[0], {60, 3540, 4470, 3540});
    ScaleLineShape(Line1[1], {4470, 60, 4470, 3540});
    // Etched dividers between the two groups and above the buttons: dark over light.
    ScaleLineShape(Line1[2], {120, 1530, 4410, 1530});
    ScaleLineShape(LineW[2], {120, 1545, 4410, 1545});
    ScaleLineShape(Line1[3], {120, 2910, 4410, 2910});
    ScaleLineShape(LineW[3], {120, 2925, 4410, 2925});

    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        move(g.x() + g.width() / 2 - width() / 2, g.y() + g.height() / 2 - height() / 2);
    }

    Text1->setText(BoxText(owner_->Text_C));
    Text2->setText(BoxText(owner_->Text_M));
    shownText_ = Text2->text();
    Text3->setText(BoxText(owner_->Log_C));
    Text4->setText(BoxText(owner_->Log_M));
    shownLog_ = Text4->text();
}

namespace {

// The box holds one of the 55 codes or nothing.
void CheckCode(QLineEdit* box)
{
    std::string code;
    if (box->text().isEmpty()) {
        return;
    }
    if (!FromQ(box->text(), code) || !Store.IsCategoryCode(code)) {
        box->clear();
    }
}

} // namespace

void FormDefSet::Text1_Change()
{
    CheckCode(Text1);
}

void FormDefSet::Text3_Change()
{
    CheckCode(Text3);
}

void FormDefSet::CmdOk_Click()
{
    owner_->Text_C = FromBox(Text1);
    owner_->Text_M = NameFromBox(Text2, shownText_, owner_->Text_M);
    owner_->Log_C = FromBox(Text3);
    owner_->Log_M = NameFromBox(Text4, shownLog_, owner_->Log_M);
    ImportDefaults defaults;
    defaults.Text_C = owner_->Text_C;
    defaults.Text_M = owner_->Text_M;
    defaults.Log_C = owner_->Log_C;
    defaults.Log_M = owner_->Log_M;
    WriteImportDefaults(defaults, QFile::encodeName(owner_->SettingsPath).toStdString());
    accept();
}

void FormDefSet::CmdCancel_Click()
{
    reject();
}
