#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// JSON reader and writer. Scalars keep their text as written: a number reads
// back exactly as the sender wrote it ("1.0" stays "1.0"), which the bridge's
// value rules depend on.
namespace Json {

enum class Kind : uint8_t { Null, Boolean, Number, String, Array, Object };

// The reader's rejection of a text; Offset() is the byte where it stopped.
class ParseError : public std::runtime_error {
public:
    ParseError(const std::string& message, size_t offset);
    size_t Offset() const noexcept { return m_Offset; }

private:
    size_t m_Offset;
};

// Containers nest at most this deep in a parsed text, so that neither the
// tree's destruction nor its serialisation can run out of stack.
inline constexpr size_t MaxDepth = 1000;

class Value {
public:
    struct Member;

    Value() = default;  // null
    static Value Boolean(bool value);
    static Value Number(int64_t value);
    static Value String(std::string text);
    static Value Object();
    static Value Array();

    Kind GetKind() const noexcept { return m_Kind; }
    bool IsObject() const noexcept { return m_Kind == Kind::Object; }
    bool IsArray() const noexcept { return m_Kind == Kind::Array; }

    // Elements of an array or members of an object, in their order.
    size_t Count() const noexcept;
    const Value* At(size_t index) const noexcept;
    const std::vector<Member>& Members() const noexcept { return m_Members; }
    // The member of that key (the last one when a key repeats, as a map-based
    // reader would keep it); null when missing or when this is no object.
    const Value* Find(std::string_view key) const noexcept;

    // The value as text: a string's content, a number or literal as written,
    // the empty text for an object or array.
    std::string AsText() const;
    int32_t AsInt() const;
    bool AsBool() const;

    // A member read by the same rules; a missing key reads as the empty text.
    std::string Text(std::string_view key) const;
    int32_t Int(std::string_view key) const;
    bool Bool(std::string_view key) const;

    // Building: append a member to an object or an element to an array.
    Value& Add(std::string key, Value value);
    Value& Push(Value value);

    // "[ a, b ]", "{"k":v, "k2":v2}", strings escaped so the text is always
    // valid JSON (control characters as short escapes or \u00XX, everything
    // else written unchanged).
    std::string ToString() const;
    void WriteTo(std::string& out) const;

    friend struct TreeBuilder;

private:
    Kind m_Kind = Kind::Null;
    std::string m_Text;             // scalar text as written; string content
    std::vector<Value> m_Elements;  // array
    std::vector<Member> m_Members;  // object
};

struct Value::Member {
    std::string key;
    Value value;
};

// Parses a text that holds one JSON object or array; anything else (an empty
// text, a bare scalar, broken syntax, invalid UTF-8, trailing content) throws.
Value Parse(std::string_view text);
// The same without throwing; the reason goes to `error` when given.
std::optional<Value> TryParse(std::string_view text, std::string* error = nullptr);

// The reading rules on plain text.
// A decimal 32-bit integer: optional sign, surrounding white space, nothing else.
std::optional<int32_t> ToInt32(std::string_view text) noexcept;
// "true"/"false" in any letter case (white space trimmed); otherwise any
// non-empty text is true.
bool ToBoolean(std::string_view text) noexcept;
// A decimal floating-point number with '.' as separator (white space trimmed).
std::optional<float> ToFloat(std::string_view text) noexcept;

// Appends `text` as a JSON string literal.
void WriteString(std::string& out, std::string_view text);

}  // namespace Json
