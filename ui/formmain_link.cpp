// Receive, send, link settings and serial events of the main window.
#include "ui/formmain.h"

#include "commands/link.h"
#include "formats/linkstream.h"
#include "platform/messagebox.h"
#include "platform/serial/mscomm.h"
#include "store/memostore.h"
#include "ui/formcomo.h"
#include "ui/formsr.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPointer>

#include <unistd.h>

void FormMain::InitComm()
{
    Comm1 = new MSComm(this);
    Comm1->SetInBufferSize(4096);
    Comm1->SetOutBufferSize(1024);
    Comm1->SetRThreshold(1);
    connect(Comm1, &MSComm::OnComm, this, &FormMain::Comm1_OnComm);
    // A receive would wait in silence for bytes that can no longer come; a send hears of it
    // from its next write.
    connect(Comm1, &MSComm::LineLost, this, [this] {
        if (Link.LinkState == LinkReceiving) {
            Platform::Beep();
            Platform::MsgBox(Comm1->ErrorText(), Platform::vbExclamation);
        }
    });
    // Comm1 is a child of this window and so outlives Link's use of it.
    Link.Port = Comm1;
    Link.WaitTurn = LinkEventLoopTurn;
}

namespace {

// The window tells a refusal in a box and waits for "中止".
Commands::TransferHooks TransferWindowHooks()
{
    Commands::TransferHooks hooks;
    hooks.Message = [](const std::string& text) { Platform::MsgBox(text, Platform::vbExclamation); };
    return hooks;
}

// A transfer starts on a closed port that reads its devices from this window's palnote.ini.
void ReadyLinkPort(FormMain* form)
{
    form->Comm1->Close();
    form->Comm1->SetProfilePath(form->SettingsPath);
    form->Link.Port = form->Comm1;
}

} // namespace

void FormMain::Menu_AddRec_Click()
{
    std::string savedCode;
    if (Lists.ListMode == ModeIndividualList && Lists.CategoryStart >= 0 && Lists.CategoryStart < Store.VisibleCount) {
        savedCode = Store.Record[Store.VisibleIndex[Lists.CategoryStart]].CategoryCode;
    }
    ReadyLinkPort(this);
    QPointer<FormSR> sr;
    Commands::TransferHooks hooks = TransferWindowHooks();
    hooks.Started = [this, &sr] {
        sr = new FormSR(this, Scale, Link);
        return sr->Form_Load();
    };
    hooks.Ended = [&sr] {
        if (sr) {
            sr->Form_Unload();
        }
        QCoreApplication::processEvents();
    };
    const Commands::ReceiveOutcome received = Commands::RunReceive(Link, Store, ReceiveFileName, std::string(), hooks);
    if (received.Refused) {
        return;
    }
    if (!received.Cancelled && !received.WriteFailed) {
        Dirty = true;
    }

    Lists.RefreshAfterStoreChange(savedCode);
}

void FormMain::Menu_NewRec_Click()
{
    Platform::Beep();
    if (Platform::MsgBox("現在のデーターは消去されます\nよろしいですね？", Platform::vbYesNo | Platform::vbQuestion)
        == Platform::vbNo) {
        return;
    }
    Menu_New_Click();
    Menu_AddRec_Click();
}

namespace {

// Steps shared by both sends: the port and the link, then the window.
QPointer<FormSR> StartSend(FormMain* form, int16_t state)
{
    ReadyLinkPort(form);
    Commands::StartSend(form->Link, state, TransferWindowHooks());
    QPointer<FormSR> sr = new FormSR(form, form->Scale, form->Link);
    sr->Form_Load();
    return sr;
}

} // namespace

void FormMain::Menu_AllSend_Click()
{
    StartSend(this, LinkSendingAll);
    Commands::WaitForLinkIdle(Link);
}

void FormMain::Menu_SelectSend_Click()
{
    Commands::SelectForSend(Link, Store, SelectedPositions(List1), Lists.ListMode == ModeCategoryList);
    StartSend(this, LinkSendingSelected);
    // The window finishes this send by itself.
}

void FormMain::Comm1_OnComm()
{
    DispatchLinkEvent(*Comm1, Link, [this](const char* error) {
        Platform::Beep();
        if (Platform::MsgBox(error, Platform::vbOKCancel, "Press Cancel to Quit, Ok to ignore.")
            == Platform::vbCancel) {
            Comm1->Close();
        }
    });
}

void FormMain::Menu_DBZCom_Click()
{
    FormComOption dialog(this);
    dialog.exec();
}
