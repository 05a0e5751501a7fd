// Receive, send, link settings and serial events of the main window.
#include "ui/formmain.h"

void FormMain::InitComm() {}
void FormMain::Menu_AddRec_Click() {}
void FormMain::Menu_NewRec_Click() {}
void FormMain::Menu_AllSend_Click() {}
void FormMain::Menu_SelectSend_Click() {}
void FormMain::Comm1_OnComm() {}
void FormMain::Menu_DBZCom_Click() {}
