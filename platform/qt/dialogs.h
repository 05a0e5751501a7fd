#pragma once
// Seams for the common file dialog, the input box, the clipboard and the
// screen. No code outside platform/ calls QFileDialog, QInputDialog or
// QClipboard directly; a handler may answer a dialog in its place (the tests
// script them that way).

#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace Platform {

// Installs the Qt message box, beep, yield and busy-pointer handlers.
void InstallQtHandlers();

// The CommonDialog of the file commands.
struct FileDialogSettings
{
    bool Save = false;
    QString DialogTitle;
    QString Filter; // "Text File (*.TXT)|*.TXT|All Files (*.*)|*.*|"
    int FilterIndex = 1; // counted from 1
    QString DefaultExt; // "TXT"
    bool HideReadOnly = true;
    bool OverwritePrompt = false;
};

constexpr int cdlCancel = 32755;

// What stands in for the file dialog: the name chosen (empty = cancelled) and
// the filter chosen, counted from 1 (0: the one the settings preselect).
struct FileDialogAnswer
{
    QString Name;
    int FilterIndex = 0;
};

class CommonDialog
{
public:
    // Shows the dialog; returns the chosen path, or empty with error set
    // (cdlCancel when cancelled, 0 on success).
    static QString Show(QWidget* parent, const FileDialogSettings& settings, int* error);

    // The filter (counted from 1) chosen in the last Show that returned a name.
    static int ChosenFilterIndex();

    // An answer from this handler stands in for the dialog; std::nullopt
    // shows the dialog.
    using Handler = std::function<std::optional<FileDialogAnswer>(const FileDialogSettings& settings)>;
    static void SetHandler(Handler handler);
};

class InputBox
{
public:
    // Modal text entry; the empty text when cancelled. masked hides the typing.
    static QString Show(QWidget* parent, const QString& prompt, const QString& title, bool masked);

    // An answer from this handler stands in for the box; std::nullopt shows the box.
    using Handler = std::function<std::optional<QString>(const QString& prompt, const QString& title)>;
    static void SetHandler(Handler handler);
};

class Clipboard
{
public:
    // Shift-JIS bytes in and out, converted at the clipboard.
    static void Clear();
    static void SetText(const std::string& sjis);
    static void SetQText(const QString& text);
    static QString QText();
};

// Screen size in twips, and the twips <-> pixels conversion at the logical DPI.
QRect ScreenTwips();
int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);
double PixelsToTwipsX(int pixels);
double PixelsToTwipsY(int pixels);

// True where the compositor places every window and a program may not (Wayland):
// windows go where they belong by their transient parents, or inside their owner.
bool CompositorPlacesWindows();

} // namespace Platform
