/*
 * Trims the text to a Shift-JIS byte limit by rewriting it in place; the answer is Acceptable in
 * every case. A text that keepWhole_ accepts passes untouched; otherwise characters without a
 * Shift-JIS form go first if refused, then characters are removed until the count fits.
 */
#include "ui/bytelimit.h"

#include "platform/qt/qtext.h"

#include <string>
#include <utility>

namespace {

int Bytes(const QString& s)
{
    std::string sjis;
    if (FromQ(s, sjis)) {
        return static_cast<int>(sjis.size());
    }
    // A character without a Shift-JIS form counts as a full-width one.
    int n = 0;
    for (int i = 0; i < s.size(); ++i) {
        // A surrogate pair is measured as one character, so one without a Shift-JIS form adds 2,
        // not 4.
        const int len = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
        std::string one;
        n += FromQ(s.mid(i, len), one) ? static_cast<int>(one.size()) : 2;
        i += len - 1;
    }
    return n;
}

} // namespace

ByteLimitValidator::ByteLimitValidator(int maxBytes, QObject* parent, Unmapped unmapped,
                                       std::function<bool(const QString&)> keepWhole)
    : QValidator(parent)
    , max_(maxBytes)
    , unmapped_(unmapped)
    , keepWhole_(std::move(keepWhole))
{
}

QValidator::State ByteLimitValidator::validate(QString& input, int& pos) const
{
    if (keepWhole_ && keepWhole_(input)) {
        return Acceptable;
    }
    std::string sjis;
    QString bad;
    if (unmapped_ == Unmapped::Refused && !FromQ(input, sjis, &bad)) {
        QString kept;
        for (int i = 0; i < input.size(); ++i) {
            int n = input[i].isHighSurrogate() && i + 1 < input.size() ? 2 : 1;
            QString one = input.mid(i, n);
            std::string b;
            if (FromQ(one, b)) {
                kept += one;
            } else if (i < pos) {
                pos -= n;
            }
            i += n - 1;
        }
        input = kept;
    }
    while (Bytes(input) > max_ && !input.isEmpty()) {
        // With the cursor at 0, characters go from the end. Limit 4, three full-width characters,
        // cursor after the second: 6 bytes, so the second goes and the cursor becomes 1.
        int at = pos > 0 ? pos : input.size();
        int n = at >= 2 && input[at - 1].isLowSurrogate() && input[at - 2].isHighSurrogate() ? 2 : 1;
        input.remove(at - n, n);
        if (pos >= at) {
            pos -= n;
        }
    }
    return Acceptable;
}
