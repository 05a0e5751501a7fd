#pragma once
// A small reader of JSON text (RFC 8259) for the JSON import: values with the
// line and column they start at, and the position of the first fault. Read
// takes the text as a stream and hands it on piece by piece, so memory does
// not grow with the size of the input.

#include <cstddef>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace Json {

enum class Type
{
    Null,
    Bool,
    Number,
    String,
    Array,
    Object
};

struct Value
{
    Type Kind = Type::Null;
    bool Bool = false;
    std::string Text; // a string (UTF-8) or the digits of a number
    std::vector<Value> Items; // an array's elements
    std::vector<std::pair<std::string, Value>> Members; // an object's members, in order
    // Where the value starts, counted from 1; the column in characters. A
    // stream may run past any int.
    long long Line = 0;
    long long Column = 0;

    // The member named key, or nullptr; the last one when a key repeats.
    const Value* Find(const std::string& key) const;
};

struct Fault
{
    long long Line = 0;
    long long Column = 0;
};

// Told what the text holds, in order, as it is read.
class Handler
{
public:
    virtual ~Handler() = default;
    // A value starts at line and column; truth tells a Bool's value.
    virtual void Begin(Type type, bool truth, long long line, long long column) = 0;
    // The key of an object's member starts; its text follows, then its value.
    virtual void Key() = 0;
    // A piece of the key, string or number begun last: UTF-8 split only between
    // characters, or the digits of a number.
    virtual void Text(const char* bytes, std::size_t size) = 0;
    // The innermost array or object still open is closed.
    virtual void End() = 0;
};

// Reads one text to its end (a UTF-8 byte-order mark first is skipped). False
// with fault set at the first byte that does not fit: bad syntax, malformed
// UTF-8, a control character inside a string, nesting deeper than 256, or text
// after the value. What the handler was told up to there stands.
bool Read(std::streambuf& in, Handler& handler, Fault& fault);

// Read into one Value holding the whole text.
bool Parse(const std::string& text, Value& out, Fault& fault);

} // namespace Json
