#pragma once
// Where memo bytes meet a widget: Shift-JIS <-> QString, for display only.

#include <QString>
#include <string>

// Shift-JIS bytes -> QString (undecodable bytes show as U+FFFD).
QString ToQ(const std::string& sjis);

// QString -> Shift-JIS. False when a character has no Shift-JIS form;
// badChars then holds those characters.
bool FromQ(const QString& text, std::string& sjis, QString* badChars = nullptr);

// UTF-8 literal -> QString.
inline QString U8(const char* utf8)
{
    return QString::fromUtf8(utf8);
}
