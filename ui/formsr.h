#pragma once
// The transfer window: what to do on the organizer, how many memos went
// through, the start button of a send and "中止". It is a window of its own
// (no parent), so it stays usable while it keeps the main window disabled.

#include <QDialog>
#include <QPointer>
#include <cstdint>

class QCloseEvent;
class QGroupBox;
class QLabel;
class QPushButton;
class LineShape;
struct LayoutScale;
struct LinkSession;

class FormSR : public QDialog
{
    Q_OBJECT

public:
    // owner: the main window, locked while the transfer runs; link: the
    // transfer, a session that lives as long as owner does.
    FormSR(QWidget* owner, const LayoutScale& scale, LinkSession& link);
    ~FormSR() override;

    // The open transfer window, or null.
    static FormSR* Current();

    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LabelSRCount = nullptr;
    QLabel* LabelK = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* StartSendBotn = nullptr;
    QPushButton* CancelBotn = nullptr;
    LineShape* LineW[4] = {};

    // Opening in the mode of the owner's LinkState: locks the main window and
    // shows itself. False when it was closed, or the transfer ended, meanwhile.
    bool Form_Load();
    // Closes the window (any path): unlocks the main window; the object is
    // deleted later from the event loop, never inside a handler still running.
    void Form_Unload();

public slots:
    void StartSendBotn_Click();
    void CancelBotn_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void placeNearMainWindow();
    // The owner's link session, or null once the owner is gone.
    LinkSession* link() const;

    QPointer<QWidget> owner_;
    const LayoutScale& scale_;
    LinkSession* link_;
    bool unloaded_ = false;
};
