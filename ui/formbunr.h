#pragma once
// The category change dialog: a new code and name for every visible memo of
// the category at the owner's CurrentPosition (category list), or for every
// selected memo line (other lists). "OK" changes the store and tells the owner;
// "Cancel", Esc and the close box change nothing; Cancelled tells the caller.

#include <QDialog>
#include <string>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class CategoryBoxes;
class MemoListOwner;
struct LayoutScale;
class LineShape;

class FormBunrui : public QDialog
{
    Q_OBJECT

public:
    FormBunrui(MemoListOwner* owner, bool forCategory);

    QFrame* Picture1 = nullptr;
    QFrame* Picture2 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    LineShape* Line9 = nullptr;
    LineShape* Line1[4] = {};
    LineShape* Line2[4] = {};

    CategoryBoxes* Boxes = nullptr;

    // True once left with "Cancel", Esc or the close box.
    bool Cancelled() const { return cancelled_; }

public slots:
    void Form_Load();
    void Command1_Click();
    void Command2_Click();

protected:
    void reject() override;

private:
    MemoListOwner* owner_;
    const LayoutScale& scale_;
    bool forCategory_;
    bool cancelled_ = false;
    int s_ = 0; // CurrentPosition at opening
    std::string c0_; // the code of the memo there
};
