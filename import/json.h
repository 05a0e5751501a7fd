#pragma once
// A small reader of JSON text (RFC 8259) for the JSON import: values with the
// line and column they start at, and the position of the first fault.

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
    int Line = 0; // where the value starts, counted from 1
    int Column = 0; // in characters, counted from 1

    // The member named key, or nullptr; the last one when a key repeats.
    const Value* Find(const std::string& key) const;
};

struct Fault
{
    int Line = 0;
    int Column = 0;
};

// Parses a whole text (a UTF-8 byte-order mark first is skipped). False with
// fault set at the first byte that does not fit: bad syntax, malformed UTF-8,
// a control character inside a string, nesting deeper than 256, or text after the value.
bool Parse(const std::string& text, Value& out, Fault& fault);

} // namespace Json
