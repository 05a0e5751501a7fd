#pragma once
// An owner that is only a list, for a dialog tried without a main window: it
// hands the dialog a list presenter over bare widgets and records what the
// dialog tells it.
//
//     TestSupport::ListOnlyOwner owner;
//     owner.Lists.ShowMode(ModeIndividualList);
//     FormBunrui dialog(&owner, false);

#include "store/layout.h"
#include "ui/dialogowner.h"
#include "ui/listpresenter.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <vector>

namespace TestSupport {

class ListOnlyOwner : public MoveOwner
{
public:
    ListOnlyOwner();

    QWidget* OwnerWindow() override { return &Window; }
    const LayoutScale& OwnerScale() const override { return Scale; }
    ListPresenter& MemoList() override { return Lists; }
    void MemosChanged() override { ++Changes; }
    QPoint MovePanelPlace(bool) const override { return QPoint(); }
    void LockForMove(bool locked) override { Locks.push_back(locked); }

    QWidget Window;
    QListWidget List;
    QLabel Name, Code, Secret;
    QPlainTextEdit Pane;
    QPushButton Modify, Delete;
    LayoutScale Scale;
    ListPresenter Lists;
    int Changes = 0; // MemosChanged calls
    std::vector<bool> Locks; // LockForMove calls, in order
};

} // namespace TestSupport
