#pragma once
// The main list's presenter: which list is shown, the line the user is on, the
// category shown, whether a move waits for its destination, and the building
// of each list from the store. The window hands it the widgets it fills and
// dresses itself for a mode (marker, category row) when told.

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

enum ListModes : int16_t
{
    ModeCategoryList = 0,
    ModeIndividualList = 1,
    ModeSearchResult = 2,
    ModeAllList = 3
};

// The widgets of the window the lists are shown in.
struct ListWidgets
{
    QListWidget* List = nullptr;
    QLabel* CategoryName = nullptr;
    QLabel* CategoryCode = nullptr;
    QLabel* SecretMark = nullptr;
    QPlainTextEdit* Pane = nullptr;
    QPushButton* Modify = nullptr;
    QPushButton* Delete = nullptr;
};

// The visible positions of the selected lines of a memo list, top to bottom.
std::vector<int> SelectedPositions(const QListWidget* list);

class ListPresenter
{
public:
    int16_t ListMode = ModeAllList;
    int16_t CurrentPosition = 0;
    int16_t CategoryStart = 0; // visible position of the category the individual list shows
    // Move command: the list row of the memo to move, while a destination is awaited.
    bool Moving = false;
    int MoveSource = 0;

    // Run with the new mode before its list is built.
    std::function<void(int mode)> ModeShown;

    void Attach(const ListWidgets& widgets) { w_ = widgets; }
    QListWidget* List() const { return w_.List; }
    // True while code changes the list: such changes raise no click.
    bool CodeSelecting() const { return codeSelecting_; }

    // Switches to a mode and shows its list as its button does.
    void ShowMode(int mode);
    void ShowAllList(int sel);
    void ShowCategoryList();
    void ShowCategoryMemos(int first, int sel);
    void ShowCategoryOf(int slot);
    // The memo of slot in the list of the mode shown.
    void ShowMemo(int slot);
    // Shows the mode's list again after the store changed under it. shownCode:
    // the code of the category the individual list showed.
    void RefreshAfterStoreChange(const std::string& shownCode);
    // Selects a line from code and runs Click once, as VB does.
    void SelectListLine(int row);
    // The current line was picked: remembers it and shows its memo.
    void Click();
    void ClearListQuietly();

private:
    void AddListLine(const std::string& line, int position);
    void SetPaneText(const QString& text);

    ListWidgets w_;
    bool codeSelecting_ = false;
};
