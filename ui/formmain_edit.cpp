// Secret memos, category change, move, search, the Edit menu and help.
#include "ui/formmain.h"

#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/help.h"
#include "platform/qt/qtext.h"
#include "store/memostore.h"
#include "text/password.h"
#include "ui/formbunr.h"
#include "ui/formmove.h"
#include "ui/formsear.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Overwrites the characters of a QString that held a password, then empties it.
void Wipe(QString& s)
{
    s.detach();
    s.fill(QChar(0));
    s.clear();
}

void Wipe(std::string& s)
{
    volatile char* p = s.empty() ? nullptr : &s[0];
    for (std::size_t i = 0; i < s.size(); ++i) {
        p[i] = 0;
    }
    s.clear();
}

// The masked prompt; the bytes compared and hashed are those of the text in
// Shift-JIS, as an earlier version stored them (UTF-8 where there is no such form).
std::string AskPassword(QWidget* parent, const char* prompt, const char* title)
{
    QString answer = Platform::InputBox::Show(parent, U8(prompt), U8(title), true);
    std::string bytes;
    if (!FromQ(answer, bytes)) {
        Wipe(bytes);
        const QByteArray utf8 = answer.toUtf8();
        bytes.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
    Wipe(answer);
    return bytes;
}

int SelectedRows(const QListWidget* list)
{
    int n = 0;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->isSelected()) {
            ++n;
        }
    }
    return n;
}

const char* const SetTitle = "パスワード設定";
const char* const UnlockTitle = "シークレット解除";

bool DefaultHasher(std::string& plain, std::string& stored)
{
    return MakePasswordHash(plain, stored);
}

PasswordHasher& Hasher()
{
    static PasswordHasher h = DefaultHasher;
    return h;
}

} // namespace

void SetPasswordHasher(PasswordHasher hasher)
{
    Hasher() = hasher ? hasher : DefaultHasher;
}

bool HashNewPassword(std::string& plain, std::string& stored)
{
    return Hasher()(plain, stored);
}

void FormMain::Menu_SetSecret_Click()
{
    if (!Password.empty()) {
        std::string current = AskPassword(this, "現在のパスワードを入力してください", SetTitle);
        if (current.empty()) {
            return;
        }
        if (CheckPassword(current, Password) == PasswordCheck::Wrong) {
            Platform::Beep();
            Platform::MsgBox("パスワードが違います", Platform::vbExclamation, SetTitle);
            return;
        }
    }
    std::string first = AskPassword(this, "新しいパスワードを入力してください", SetTitle);
    if (first.empty()) {
        Platform::Beep();
        Platform::MsgBox("パスワードは設定されませんでした", Platform::vbOKOnly, SetTitle);
        return;
    }
    std::string second = AskPassword(this, "もう一度パスワードを入力してください", SetTitle);
    const bool same = first == second;
    Wipe(second);
    if (!same) {
        Wipe(first);
        Platform::Beep();
        Platform::MsgBox("１度目と２度目のパスワードが違います\nパスワードは設定されませんでした", Platform::vbOKOnly,
                         SetTitle);
        return;
    }
    // Hashed before the user is told: an empty result would mean "no password".
    std::string stored;
    const bool hashed = Hasher()(first, stored); // wipes first
    Wipe(first);
    if (!hashed) {
        Platform::Beep();
        Platform::MsgBox(
            "メモリーが不足しているため、パスワードを設定できませんでした\nパスワードは設定されませんでした",
            Platform::vbExclamation, SetTitle);
        return;
    }
    Platform::MsgBox("パスワードは設定されました\nパスワードを忘れないでください", Platform::vbOKOnly, SetTitle);
    Password = stored;
    PasswordNeedsUpgrade = false;
}

void FormMain::Menu_CancelSecret_Click()
{
    if (Password.empty()) {
        Platform::Beep();
        Platform::MsgBox("パスワードは未設定です", Platform::vbInformation, UnlockTitle);
        return;
    }
    if (Store.SecretShown) {
        return;
    }
    std::string entered
        = AskPassword(this, "シークレット機能を解除します\r\nパスワードを入力してください", UnlockTitle);
    if (entered.empty()) {
        return;
    }
    std::string again = entered; // for rehashing a plain-text password
    const PasswordCheck check = CheckPassword(entered, Password);
    if (check == PasswordCheck::Wrong) {
        Wipe(again);
        Platform::Beep();
        Platform::MsgBox("パスワードが違います", Platform::vbExclamation, UnlockTitle);
        return;
    }
    if (check == PasswordCheck::RightLegacy) {
        // Without memory for the hash the plain value stays, so the password is not lost.
        std::string stored;
        if (Hasher()(again, stored)) {
            Password = stored;
            PasswordNeedsUpgrade = false;
        }
    }
    Wipe(again);
    Platform::MsgBox("シークレットを解除しました", Platform::vbOKOnly, UnlockTitle);

    // The code of the category shown, as stored (the label holds it converted).
    std::string shownCode;
    if (ListMode == ModeIndividualList) {
        if (CategoryStart >= 0 && CategoryStart < Store.VisibleCount) {
            shownCode = Store.SortKey[CategoryStart];
        } else {
            FromQ(Label2->text(), shownCode);
        }
    }
    Store.SecretShown = true;
    Store.RebuildIndex();
    switch (ListMode) {
    case ModeCategoryList:
        Bunrui_Botn_Click();
        break;
    case ModeIndividualList: {
        int first = -1;
        for (int p = 0; p < Store.VisibleCount; ++p) {
            if (Store.SortKey[p] == shownCode) {
                first = p;
                break;
            }
        }
        if (first < 0) {
            // The category shown is gone from the index: show the categories instead.
            Bunrui_Botn_Click();
            break;
        }
        CategoryStart = static_cast<int16_t>(first);
        ShowCategoryMemos(first, 0);
        break;
    }
    case ModeSearchResult:
        // The old lines would point at other memos now.
        ShowAllList(0);
        break;
    default:
        AllListBotn_Click();
        break;
    }
}

void FormMain::RunCategoryChange(bool forCategory)
{
    CancelFlag = 0;
    FormBunrui dialog(this, forCategory);
    dialog.exec();
}

void FormMain::Menu_Move_Click()
{
    if (Moving || ListMode != ModeIndividualList) {
        return; // rows of other lists do not stand for one category's order
    }
    MoveSource = List1->currentRow();
    if (SelectedRows(List1) > 1) {
        Platform::Beep();
        Platform::MsgBox("複数の移動は出来ません\n１件だけ選択してください", Platform::vbInformation);
        return;
    }
    Moving = true;
    for (QPushButton* b : {Bunrui_Botn, KobetuBotn, ModifyBotn, AddBotn, DelBotn, SeachBotn, AllListBotn}) {
        b->setEnabled(false);
    }
    for (QMenu* m : {Menu_File, Menu_Edit, Menu_Com}) {
        m->menuAction()->setEnabled(false);
    }
    Label3->setVisible(false);
    Label2->setVisible(false);
    new FormMoveMsg(this); // shows itself, deletes itself when done
}

void FormMain::SeachBotn_Click()
{
    if (Store.VisibleCount == 0) {
        return;
    }
    ListMode = ModeSearchResult;
    KobetuBotn->setEnabled(false);
    SetModeMarker(ModeSearchResult);
    ShowCategoryRow(true);
    LabelS->clear();
    ShowAllList(0);
    FormSearch dialog(this);
    dialog.exec();
}

void FormMain::Menu_Edit_Click()
{
    const bool rows = List1->count() > 0;
    const bool individual = ListMode == ModeIndividualList;
    const bool category = ListMode == ModeCategoryList;
    Menu_Copy->setEnabled(!category && rows);
    Menu_Modify->setEnabled(rows);
    Menu_Del->setEnabled(rows);
    Menu_Move->setEnabled(individual && rows);
}

void FormMain::Menu_HelpIndex_Click()
{
    Platform::WinHelp(this, HelpFile, Platform::HELP_CONTENTS);
}

void FormMain::Menu_HelpKeyword_Click()
{
    Platform::WinHelp(this, HelpFile, Platform::HELP_PARTIALKEY, QString());
}
