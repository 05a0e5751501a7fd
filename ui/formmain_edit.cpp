// Secret memos, category change, move, search, the Edit menu and help.
#include "ui/formmain.h"

#include "store/memostore.h"

void FormMain::Menu_SetSecret_Click() {}
void FormMain::Menu_CancelSecret_Click() {}
void FormMain::RunCategoryChange(bool)
{
    CancelFlag = 1;
}
void FormMain::Menu_Move_Click() {}
void FormMain::SeachBotn_Click() {}
void FormMain::Menu_Edit_Click() {}
void FormMain::Menu_HelpIndex_Click() {}
void FormMain::Menu_HelpKeyword_Click() {}
