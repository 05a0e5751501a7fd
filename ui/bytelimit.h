#pragma once
// Keeps a text box within a number of Shift-JIS bytes (a full-width character
// counts 2): characters without a Shift-JIS form are refused, and what does not
// fit is dropped before the cursor (the end of what was just typed or pasted).
//
//     box->setValidator(new ByteLimitValidator(20, box));
//     combo->setValidator(new ByteLimitValidator(20, combo, [combo](const QString& t) {
//         return combo->findText(t) >= 0; // a list entry is shown whole
//     }));

#include <QValidator>
#include <functional>

class ByteLimitValidator : public QValidator
{
public:
    // keepWhole: texts let through as they are, however long (an entry read from a file).
    ByteLimitValidator(int maxBytes, QObject* parent, std::function<bool(const QString&)> keepWhole = {});

    State validate(QString& input, int& pos) const override;

private:
    int max_;
    std::function<bool(const QString&)> keepWhole_;
};
