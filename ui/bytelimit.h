#pragma once
// Keeps a text box within a number of Shift-JIS bytes (a full-width character
// counts 2): what does not fit is dropped before the cursor (the end of what
// was just typed or pasted). Characters without a Shift-JIS form are refused,
// or kept (counted as 2 bytes) for a dialog that names them when it stores.
//
//     box->setValidator(new ByteLimitValidator(20, box));
//     combo->setValidator(new ByteLimitValidator(20, combo, ByteLimitValidator::Unmapped::Kept,
//         [combo](const QString& t) { return combo->findText(t) >= 0; })); // an entry shows whole

#include <QValidator>
#include <functional>

class ByteLimitValidator : public QValidator
{
public:
    enum class Unmapped
    {
        Refused,
        Kept
    };
    // keepWhole: texts let through as they are, however long (an entry read from a file).
    ByteLimitValidator(int maxBytes, QObject* parent, Unmapped unmapped = Unmapped::Refused,
                       std::function<bool(const QString&)> keepWhole = {});

    State validate(QString& input, int& pos) const override;

private:
    int max_;
    Unmapped unmapped_;
    std::function<bool(const QString&)> keepWhole_;
};
