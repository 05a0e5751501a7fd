/*
 * Converts text both ways through UTF-8, leaving the Shift-JIS half to the Sjis functions.
 */
#include "platform/qt/qtext.h"

#include "text/sjistext.h"

QString ToQ(const std::string& sjis)
{
    const std::string utf8 = Sjis::ToUtf8(sjis);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

bool FromQ(const QString& text, std::string& sjis, QString* badChars)
{
    const QByteArray utf8 = text.toUtf8();
    std::string bad;
    const bool ok = Sjis::FromUtf8(std::string(utf8.constData(), static_cast<size_t>(utf8.size())), sjis, &bad);
    // badChars is written only on failure; after a success it keeps its old content.
    if (!ok && badChars) {
        *badChars = QString::fromUtf8(bad.data(), static_cast<qsizetype>(bad.size()));
    }
    return ok;
}
