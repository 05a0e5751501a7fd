// Secret memos, category change, move, search, the Edit menu and help.
#include "ui/formmain.h"

#include "commands/secret.h"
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
    // The characters are overwritten in this string's own buffer before it is released; clear()
    // alone would let go of the memory with the password still in it.
    s.detach();
    s.fill(QChar(0));
    s.clear();
}

// The masked prompt; the answer as UTF-8, for Commands::PasswordBytes.
std::string AskPassword(QWidget* parent, const char* prompt, const char* title)
{
    QString answer = Platform::InputBox::Show(parent, U8(prompt), U8(title), true);
    QByteArray utf8 = answer.toUtf8();
    std::string typed(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // The UTF-8 form is a second copy of the answer, so it is overwritten too. What remains is the
    // returned string, which the caller has to wipe.
    utf8.fill(0);
    Wipe(answer);
    return typed;
}

// The bytes compared and hashed for what was typed at the masked prompt.
std::string AskPasswordBytes(QWidget* parent, const char* prompt, const char* title)
{
    std::string typed = AskPassword(parent, prompt, title);
    std::string bytes = Commands::PasswordBytes(typed);
    WipeSecret(typed);
    return bytes;
}

const char* const SetTitle = "パスワード設定";

} // namespace

// Asks for the current password if one is set, then for the new one twice, and stores only its
// hash. Each early return comes before Password is assigned, so a cancelled, mismatched or failed
// attempt leaves the old password in force.
void FormMain::Menu_SetSecret_Click()
{
    if (!Password.empty()) {
        std::string current = AskPasswordBytes(this, "現在のパスワードを入力してください", SetTitle);
        if (current.empty()) {
            return;
        }
        // Only Wrong stops here; any other result of the check goes on to the new password.
        if (CheckPassword(current, Password) == PasswordCheck::Wrong) {
            Platform::Beep();
            Platform::MsgBox("パスワードが違います", Platform::vbExclamation, SetTitle);
            return;
        }
    }
    std::string first = AskPasswordBytes(this, "新しいパスワードを入力してください", SetTitle);
    if (first.empty()) {
        Platform::Beep();
        Platform::MsgBox("パスワードは設定されませんでした", Platform::vbOKOnly, SetTitle);
        return;
    }
    std::string second = AskPasswordBytes(this, "もう一度パスワードを入力してください", SetTitle);
    // The result is kept so that the second entry can be wiped before the branch, on both
    // outcomes.
    const bool same = first == second;
    WipeSecret(second);
    if (!same) {
        WipeSecret(first);
        Platform::Beep();
        Platform::MsgBox("１度目と２度目のパスワードが違います\nパスワードは設定されませんでした", Platform::vbOKOnly,
                         SetTitle);
        return;
    }
    // Hashed before the user is told: an empty result would mean "no password".
    std::string stored;
    const bool hashed = Commands::HashNewPassword(first, stored); // wipes first
    WipeSecret(first);
    if (!hashed) {
        Platform::Beep();
        Platform::MsgBox(
            "メモリーが不足しているため、パスワードを設定できませんでした\nパスワードは設定されませんでした",
            Platform::vbExclamation, SetTitle);
        return;
    }
    Platform::MsgBox("パスワードは設定されました\nパスワードを忘れないでください", Platform::vbOKOnly, SetTitle);
    Password = stored;
    // What was just stored is a fresh hash, so no older form is left to convert.
    PasswordNeedsUpgrade = false;
}

void FormMain::Menu_CancelSecret_Click()
{
    if (!Password.empty() && Store.SecretShown) {
        return;
    }
    // The code of the category shown, as stored (the label holds it converted).
    std::string shownCode;
    // Read before UnlockSecrets works on the store, because CategoryStart is a position in the
    // present order. With VisibleCount 5, positions 0 to 4 are valid; at 5 or -1 the label's text
    // is converted back instead. In other list modes the code stays empty.
    if (Lists.ListMode == ModeIndividualList) {
        if (Lists.CategoryStart >= 0 && Lists.CategoryStart < Store.VisibleCount) {
            shownCode = Store.SortKey[Lists.CategoryStart];
        } else {
            FromQ(Label2->text(), shownCode);
        }
    }
    // Handed over as a callback, so the prompt appears only if UnlockSecrets calls it.
    const auto ask = [this] {
        return AskPassword(this, "シークレット機能を解除します\r\nパスワードを入力してください", "シークレット解除");
    };
    if (Commands::UnlockSecrets(Store, Password, ask, true) != Commands::UnlockResult::Unlocked) {
        return;
    }
    PasswordNeedsUpgrade = !IsPasswordHash(Password);
    Platform::MsgBox("シークレットを解除しました", Platform::vbOKOnly, "シークレット解除");

    Lists.RefreshAfterStoreChange(shownCode);
}

// The dialog is modal and lives on the stack, so its outcome can still be read after exec()
// returns.
bool FormMain::RunCategoryChange(bool forCategory)
{
    FormBunrui dialog(this, forCategory);
    dialog.exec();
    return !dialog.Cancelled();
}

void FormMain::Menu_Move_Click()
{
    if (Lists.Moving || Lists.ListMode != ModeIndividualList) {
        return; // rows of other lists do not stand for one category's order
    }
    Lists.MoveSource = List1->currentRow();
    if (SelectedPositions(List1).size() > 1) {
        Platform::Beep();
        Platform::MsgBox("複数の移動は出来ません\n１件だけ選択してください", Platform::vbInformation);
        return;
    }
    // Set before the panel exists, so a second call ends at the guard above. This handler never
    // clears Moving or the lock itself.
    Lists.Moving = true;
    LockForMove(true);
    new FormMoveMsg(this); // shows itself, deletes itself when done
}

// Serves both directions: false enables everything again. Menu_Help is not in the list and stays
// usable during a move.
void FormMain::LockForMove(bool locked)
{
    for (QPushButton* b : {Bunrui_Botn, KobetuBotn, ModifyBotn, AddBotn, DelBotn, SeachBotn, AllListBotn}) {
        b->setEnabled(!locked);
    }
    for (QMenu* m : {Menu_File, Menu_Edit, Menu_Com}) {
        m->menuAction()->setEnabled(!locked);
    }
    Label3->setVisible(!locked);
    Label2->setVisible(!locked);
}

// The place is two label heights below the top of the text pane: a 20 pixel label gives y = 40
// there. A separate window needs screen coordinates, a child panel those of this window.
QPoint FormMain::MovePanelPlace(bool ownWindow) const
{
    const QPoint below(0, 2 * Label2->height());
    return ownWindow ? Text1->mapToGlobal(below) : Text1->mapTo(this, below);
}

void FormMain::SeachBotn_Click()
{
    if (Store.VisibleCount == 0) {
        return;
    }
    // The list changes mode before the dialog opens, and nothing here changes it back afterwards.
    Lists.ShowMode(ModeSearchResult);
    FormSearch dialog(this);
    dialog.exec();
}

void FormMain::Menu_Edit_Click()
{
    const bool rows = List1->count() > 0;
    const bool individual = Lists.ListMode == ModeIndividualList;
    const bool category = Lists.ListMode == ModeCategoryList;
    // In a category list with rows, Modify and Delete are enabled but Copy and Move are not; an
    // empty list disables all four.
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
