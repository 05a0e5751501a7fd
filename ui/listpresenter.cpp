/*
 * Fills the main list and the fields around it from the store's visible index, in the way ListMode
 * asks for. A line carries its position in Store.VisibleIndex under Qt::UserRole, and this number,
 * not the row, leads back to the memo. The Show methods rebuild the list from nothing; selecting a
 * line goes through SelectListLine, which ends in Click, and Click records CurrentPosition and
 * fills the fields. As Click branches on ListMode, the mode has to be set before a line is
 * selected.
 */
#include "ui/listpresenter.h"

#include "platform/qt/qtext.h"
#include "store/listlines.h"
#include "store/memostore.h"
#include "ui/twips.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

// Gives index positions in row order, not rows: in a category that starts at position 5, selected
// rows 0 and 2 give 5 and 7.
std::vector<int> SelectedPositions(const QListWidget* list)
{
    std::vector<int> positions;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* item = list->item(row);
        if (item->isSelected()) {
            positions.push_back(item->data(Qt::UserRole).toInt());
        }
    }
    return positions;
}

void ListPresenter::ClearListQuietly()
{
    // Clearing the list can itself emit selection signals; the flag marks them as caused by code.
    codeSelecting_ = true;
    w_.List->clear();
    codeSelecting_ = false;
}

void ListPresenter::AddListLine(const std::string& line, int position)
{
    auto* item = new QListWidgetItem(ToQ(line));
    item->setData(Qt::UserRole, position);
    w_.List->addItem(item);
}

void ListPresenter::SetPaneText(const QString& text)
{
    w_.Pane->setPlainText(text);
}

void ListPresenter::SelectListLine(int row)
{
    QListWidget* list = w_.List;
    // A row outside the list leaves selection and fields as they are.
    if (row < 0 || row >= list->count()) {
        return;
    }
    codeSelecting_ = true;
    list->clearSelection();
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    list->scrollToItem(list->item(row));
    codeSelecting_ = false;
    // Called by hand so that the fields follow the new line. It reads the current item, so it has
    // to come after setCurrentRow.
    Click();
}

void ListPresenter::ShowMode(int mode)
{
    // Set before the list is filled, because the selection made on the way runs Click, which
    // depends on it.
    ListMode = static_cast<int16_t>(mode);
    if (ModeShown) {
        ModeShown(mode);
    }
    switch (mode) {
    case ModeCategoryList:
        ShowCategoryList();
        if (w_.List->count() > 0) {
            SelectListLine(0);
        }
        break;
    case ModeIndividualList:
        // CategoryStart was left by Click in the category list, so this opens the category chosen
        // there.
        ShowCategoryMemos(CategoryStart, 0);
        break;
    default:
        ShowAllList(0);
        break;
    }
}

void ListPresenter::ShowAllList(int sel)
{
    ClearListQuietly();
    for (int p = 0; p < Store.VisibleCount; ++p) {
        AddListLine(MemoListLine(Store, Store.VisibleIndex[p]), p);
    }
    if (w_.List->count() > 0) {
        // Done only for a list with lines: std::clamp with an upper bound of -1 below 0 is
        // undefined. Asking for row 5 of 5 lines selects row 4.
        sel = std::clamp(sel, 0, w_.List->count() - 1);
        SelectListLine(sel);
        // Click skips the pane in the category list mode, so it is filled here whatever the mode.
        SetPaneText(PaneText(Store.GetMemoText(Store.VisibleIndex[sel])));
    }
}

// Adds a line wherever the sort key differs from the one before, which needs equal keys to lie
// side by side. Keys A A B B B C give three lines with positions 0, 2 and 5. It selects nothing;
// ShowMode does that afterwards.
void ListPresenter::ShowCategoryList()
{
    ClearListQuietly();
    if (Store.VisibleCount > 0) {
        const int first = Store.VisibleIndex[0];
        w_.CategoryName->setText(ToQ(Store.Record[first].CategoryName));
        w_.CategoryCode->setText(ToQ(Store.Record[first].CategoryCode));
        AddListLine(CategoryListLine(Store, first), 0);
        std::string last = Store.SortKey[0];
        for (int p = 1; p < Store.VisibleCount; ++p) {
            if (Store.SortKey[p] != last) {
                AddListLine(CategoryListLine(Store, Store.VisibleIndex[p]), p);
                last = Store.SortKey[p];
            }
        }
    }
    const bool any = w_.List->count() > 0;
    // Click can switch these buttons on but not off, so an empty list has to lock them here.
    w_.Modify->setEnabled(any);
    w_.Delete->setEnabled(any);
}

void ListPresenter::ShowCategoryMemos(int first, int sel)
{
    ClearListQuietly();
    w_.CategoryName->clear();
    w_.CategoryCode->clear();
    w_.Pane->clear();
    if (Store.VisibleCount == 0) {
        return;
    }
    if (first < 0 || first >= Store.VisibleCount) {
        first = 0;
    }
    // A remembered start may have drifted into the middle of its category.
    while (first > 0 && Store.SortKey[first - 1] == Store.SortKey[first]) {
        // sel grows as first falls, so their sum still names the same memo: first 7 and sel 1 in a
        // category starting at 5 become 5 and 3, position 8 both times.
        --first;
        ++sel;
    }
    CategoryStart = static_cast<int16_t>(first);
    const std::string code = Store.Record[Store.VisibleIndex[first]].CategoryCode;
    w_.CategoryCode->setText(ToQ(code));
    w_.CategoryName->setText(ToQ(Store.Record[Store.VisibleIndex[first]].CategoryName));
    // CategoryEnd gives the last position of the category itself, not the one after it, hence <=.
    for (int p = first, last = Store.CategoryEnd(first); p <= last; ++p) {
        AddListLine(MemoListLine(Store, Store.VisibleIndex[p]), p);
    }
    if (w_.List->count() > 0) {
        sel = std::clamp(sel, 0, w_.List->count() - 1);
        SelectListLine(sel);
        // The rows run through the category without gaps, so row sel is position first + sel.
        SetPaneText(PaneText(Store.GetMemoText(Store.VisibleIndex[first + sel])));
    }
}

void ListPresenter::ShowCategoryOf(int slot)
{
    const int first = Store.FirstPositionOf(Store.Record[slot].CategoryCode);
    const int p = Store.PositionOfSlot(slot);
    if (p < 0 || first < 0) {
        // Not visible: show the category from its start, if it has one.
        ShowCategoryMemos(first < 0 ? 0 : first, 0);
        return;
    }
    // Turns the position into a row within its category: position 8 in a category starting at 5 is
    // row 3.
    ShowCategoryMemos(first, p - first);
}

void ListPresenter::ShowMemo(int slot)
{
    if (ListMode == ModeCategoryList || ListMode == ModeIndividualList) {
        ShowCategoryOf(slot);
    } else {
        // A slot that is not visible has a negative position; the first line is shown instead.
        ShowAllList(std::max(Store.PositionOfSlot(slot), 0));
    }
}

void ListPresenter::RefreshAfterStoreChange(const std::string& shownCode)
{
    switch (ListMode) {
    case ModeCategoryList:
        ShowMode(ModeCategoryList);
        break;
    case ModeIndividualList: {
        // The category is looked up by its code because a change in the store can shift positions,
        // which makes the old CategoryStart unreliable.
        const int first = Store.FirstPositionOf(shownCode);
        if (first < 0) {
            // The category shown is gone from the index: show the categories instead.
            ShowMode(ModeCategoryList);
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
        ShowMode(ModeAllList);
        break;
    }
}

void ListPresenter::Click()
{
    QListWidget* list = w_.List;
    QListWidgetItem* item = list->currentItem();
    if (!item) {
        return;
    }
    const int pos = item->data(Qt::UserRole).toInt();
    // A line can outlive the index it was made from; a position past its end is ignored before it
    // is used to read VisibleIndex.
    if (pos < 0 || pos >= Store.VisibleCount) {
        return;
    }
    CurrentPosition = static_cast<int16_t>(pos);
    const int r = Store.VisibleIndex[pos];
    // While a move waits for its destination the buttons stay locked: a delete or
    // modify now would change the rows the move is about to rotate.
    if (!Moving && list->count() > 0 && !w_.Delete->isEnabled()) {
        w_.Delete->setEnabled(true);
        w_.Modify->setEnabled(true);
    }
    const MemoRecord& rec = Store.Record[r];
    switch (ListMode) {
    case ModeCategoryList:
        w_.CategoryName->setText(ToQ(rec.CategoryName));
        w_.CategoryCode->setText(ToQ(rec.CategoryCode));
        // Remembered as the place where ShowMode opens the individual list.
        CategoryStart = CurrentPosition;
        break;
    case ModeIndividualList:
        // Name and code are not set here: the lines share one category, and ShowCategoryMemos has
        // already shown it.
        SetPaneText(PaneText(Store.GetMemoText(r)));
        w_.SecretMark->setText(ToQ(rec.Secret));
        break;
    default:
        w_.CategoryName->setText(ToQ(rec.CategoryName));
        w_.CategoryCode->setText(ToQ(rec.CategoryCode));
        SetPaneText(PaneText(Store.GetMemoText(r)));
        w_.SecretMark->setText(ToQ(rec.Secret));
        break;
    }
}
