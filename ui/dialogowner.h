#pragma once
// What each dialog may use of the window that opens it. The main window
// implements these; a dialog sees only its own interface, never the window's
// widgets, so the window can change without its dialogs.

#include <QPoint>
#include <QString>
#include <cstdint>
#include <string>

class QPlainTextEdit;
class QWidget;
class ListPresenter;
class MSComm;
struct LayoutScale;
struct LinkSession;

// Every dialog: the window it belongs to and the layout factors to scale by.
class DialogOwner
{
public:
    virtual ~DialogOwner() = default;
    virtual QWidget* OwnerWindow() = 0;
    virtual const LayoutScale& OwnerScale() const = 0;
};

// Dialogs that change the memos: the list shown (its mode, the current
// position, the selection) and the note that the collection changed.
class MemoListOwner : public virtual DialogOwner
{
public:
    virtual ListPresenter& MemoList() = 0;
    // The memos were changed: they are unsaved now.
    virtual void MemosChanged() = 0;
};

// The move panel: also where it goes and the lock of the window while a
// destination is picked.
class MoveOwner : public virtual MemoListOwner
{
public:
    // The panel's position: over the text pane, two category rows below its
    // top; on the screen when the panel is a window of its own.
    virtual QPoint MovePanelPlace(bool ownWindow) const = 0;
    // Locks (or frees) the buttons, menus and category labels a move must not touch.
    virtual void LockForMove(bool locked) = 0;
};

// The entry dialog: whether it adds (0) or modifies the current memo (1),
// and the settings file that keeps its size.
class MemoEntryOwner : public virtual MemoListOwner
{
public:
    virtual int16_t EntryMode() const = 0;
    virtual QString SettingsFile() const = 0;
};

// The search: the list it steps through and the pane it marks the hits in.
class SearchOwner : public virtual MemoListOwner
{
public:
    virtual QPlainTextEdit* MemoPane() = 0;
};

// The import defaults, as palnote.ini's "Import" section holds them (Shift-JIS).
struct ImportDefaultsRef
{
    std::string& Text_C;
    std::string& Text_M;
    std::string& Log_C;
    std::string& Log_M;
};

class ImportDefaultsOwner : public virtual DialogOwner
{
public:
    virtual ImportDefaultsRef ImportCategories() = 0;
    virtual QString SettingsFile() const = 0;
};

// The link settings: the port they apply to, the session that keeps them and
// the settings file.
class LinkSettingsOwner : public virtual DialogOwner
{
public:
    virtual MSComm* SettingsPort() = 0;
    virtual LinkSession& LinkSettings() = 0;
    virtual QString SettingsFile() const = 0;
};
