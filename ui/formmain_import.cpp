// Text and forum-log import, and the import categories, of the main window.
#include "ui/formmain.h"

void FormMain::Menu_TextRead_Click() {}
void FormMain::Menu_LogRead_Click() {}
void FormMain::Menu_PLogRead_Click() {}
void FormMain::Menu_Inp_BSet_Click() {}
