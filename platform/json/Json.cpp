/*
 * Parses JSON text into a tree of Value nodes, gives typed access to it, and writes trees back as
 * text. Parse lets a RapidJSON reader send its events to TreeBuilder, which assembles the tree.
 * Scalars keep their text rather than a converted value, so AsInt and AsBool convert on each read
 * through ToInt32 and ToBoolean. Object members stay in the order they were added, duplicates
 * included.
 */
#include "platform/json/Json.h"

#include <charconv>
#include <cmath>
#include <utility>

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace Json {

ParseError::ParseError(const std::string& message, size_t offset)
    : std::runtime_error(message), m_Offset(offset) {}

// Builds the tree from the reader's events with an explicit stack, so that
// parsing deep text never recurses.
struct TreeBuilder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
    // A container still being filled, with the key of the member whose value comes next; arrays
    // leave the key empty.
    struct Frame {
        Value container;
        std::string key;
    };
    // The containers not yet closed, outermost first. A container joins its parent only when it
    // ends.
    std::vector<Frame> open;
    Value root;
    // These two flags tell Parse why a handler returned false, since the reader itself reports
    // only that parsing was terminated.
    bool tooDeep = false;
    bool loneSurrogate = false;

    // The reader validates the raw bytes but writes an escaped lone low
    // surrogate ("\udc00") as is, which is no valid UTF-8; refuse it as it
    // refuses a lone high one.
    bool Valid(const char* text, size_t length) {
        for (size_t i = 0; i + 1 < length; ++i) {
            if (static_cast<unsigned char>(text[i]) == 0xED &&
                static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
                loneSurrogate = true;
                return false;
            }
        }
        return true;
    }

    static Value Scalar(Kind kind, const char* text, size_t length) {
        Value value;
        value.m_Kind = kind;
        value.m_Text.assign(text, length);
        return value;
    }

    // Attaches a finished value to the innermost open container, or makes it the root when none is
    // open. In an object it uses up the key that the preceding Key event stored.
    bool Put(Value value) {
        if (open.empty()) {
            root = std::move(value);
        } else if (Frame& top = open.back(); top.container.IsArray()) {
            top.container.m_Elements.push_back(std::move(value));
        } else {
            top.container.m_Members.push_back({std::move(top.key), std::move(value)});
        }
        return true;
    }
    bool Begin(Value container) {
        // Checked before the push, so at most MaxDepth containers are ever open at once.
        if (open.size() >= MaxDepth) {
            tooDeep = true;
            return false;
        }
        open.push_back({std::move(container), {}});
        return true;
    }
    bool End() {
        // The container is moved out before the pop destroys its frame; Put then sees the parent
        // on top. For [[1]], the inner array ends first and is pushed into the outer one, which
        // then becomes the root.
        Value done = std::move(open.back().container);
        open.pop_back();
        return Put(std::move(done));
    }

    bool Null() { return Put(Value()); }
    bool Bool(bool b) {
        return Put(b ? Scalar(Kind::Boolean, "true", 4) : Scalar(Kind::Boolean, "false", 5));
    }
    // Called for each number because of kParseNumbersAsStringsFlag, so 1.10 or a twenty-digit
    // number keeps its exact digits.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        return Put(Scalar(Kind::Number, text, length));
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        return Valid(text, length) && Put(Scalar(Kind::String, text, length));
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (!Valid(text, length)) return false;
        open.back().key.assign(text, length);
        return true;
    }
    bool StartObject() { return Begin(Value::Object()); }
    bool EndObject(rapidjson::SizeType) { return End(); }
    bool StartArray() { return Begin(Value::Array()); }
    bool EndArray(rapidjson::SizeType) { return End(); }
};

namespace {

// The iterative flag keeps the reader's own nesting off the call stack, as TreeBuilder does on its
// side; without it deep text would recurse inside the reader.
constexpr unsigned ReadFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseValidateEncodingFlag;

bool IsSpace(char c) noexcept {
    // The range from '\t' to '\r' also covers newline, vertical tab and form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view Trim(std::string_view text) noexcept {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// `lowerWord` must already be lower case, as only `text` is folded. Folding covers ASCII letters
// alone and does not depend on the locale.
bool EqualsIgnoringCase(std::string_view text, std::string_view lowerWord) noexcept {
    if (text.size() != lowerWord.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[i]) return false;
    }
    return true;
}

}  // namespace

Value Value::Boolean(bool value) {
    Value result;
    result.m_Kind = Kind::Boolean;
    result.m_Text = value ? "true" : "false";
    return result;
}

Value Value::Number(int64_t value) {
    Value result;
    result.m_Kind = Kind::Number;
    result.m_Text = std::to_string(value);
    return result;
}

Value Value::String(std::string text) {
    Value result;
    result.m_Kind = Kind::String;
    result.m_Text = std::move(text);
    return result;
}

Value Value::Object() {
    Value result;
    result.m_Kind = Kind::Object;
    return result;
}

Value Value::Array() {
    Value result;
    result.m_Kind = Kind::Array;
    return result;
}

size_t Value::Count() const noexcept {
    return m_Kind == Kind::Array ? m_Elements.size() : m_Kind == Kind::Object ? m_Members.size() : 0;
}

// For an object, the index counts members in their stored order and yields the value without its
// key.
const Value* Value::At(size_t index) const noexcept {
    if (m_Kind == Kind::Array) return index < m_Elements.size() ? &m_Elements[index] : nullptr;
    if (m_Kind == Kind::Object) return index < m_Members.size() ? &m_Members[index].value : nullptr;
    return nullptr;
}

// Searches from the back so that the last duplicate wins: in {"a":1,"a":2} the key "a" gives 2.
// Kinds other than Object have no members and give null.
const Value* Value::Find(std::string_view key) const noexcept {
    for (auto it = m_Members.rbegin(); it != m_Members.rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

// Containers give an empty text, which AsInt reads as 0 and AsBool as false.
std::string Value::AsText() const {
    switch (m_Kind) {
        case Kind::Null:
            return "null";
        case Kind::Array:
        case Kind::Object:
            return {};
        default:
            return m_Text;
    }
}

int32_t Value::AsInt() const {
    // Text that is no plain integer in range gives 0, which includes numbers such as 1.5 and 1e3.
    return ToInt32(AsText()).value_or(0);
}

bool Value::AsBool() const {
    return ToBoolean(AsText());
}

// An absent key gives the same result as an empty string; use Find to tell them apart. Int and
// Bool likewise fall back to 0 and false.
std::string Value::Text(std::string_view key) const {
    const Value* member = Find(key);
    return member ? member->AsText() : std::string();
}

int32_t Value::Int(std::string_view key) const {
    const Value* member = Find(key);
    return member ? member->AsInt() : 0;
}

bool Value::Bool(std::string_view key) const {
    const Value* member = Find(key);
    return member && member->AsBool();
}

// Appends without looking for an equal key; Find then returns the newest. Returning *this lets
// calls be chained.
Value& Value::Add(std::string key, Value value) {
    if (m_Kind != Kind::Object) throw std::logic_error("Json::Value::Add needs an object.");
    m_Members.push_back({std::move(key), std::move(value)});
    return *this;
}

Value& Value::Push(Value value) {
    if (m_Kind != Kind::Array) throw std::logic_error("Json::Value::Push needs an array.");
    m_Elements.push_back(std::move(value));
    return *this;
}

void WriteString(std::string& out, std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out.push_back(Hex[(c >> 4) & 0xF]);
                    out.push_back(Hex[c & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

// Appends to `out`, recursing once per nesting level. The spacing is fixed: an array gives [ 1, 2
// ], an object {"a":1, "b":2}, and an empty array keeps both inner spaces.
void Value::WriteTo(std::string& out) const {
    switch (m_Kind) {
        case Kind::Null:
            out += "null";
            break;
        case Kind::Boolean:
        case Kind::Number:
            out += m_Text;
            break;
        case Kind::String:
            WriteString(out, m_Text);
            break;
        case Kind::Array:
            out += "[ ";
            for (size_t i = 0; i < m_Elements.size(); ++i) {
                if (i > 0) out += ", ";
                m_Elements[i].WriteTo(out);
            }
            out += " ]";
            break;
        case Kind::Object:
            out += '{';
            for (size_t i = 0; i < m_Members.size(); ++i) {
                if (i > 0) out += ", ";
                WriteString(out, m_Members[i].key);
                out += ':';
                m_Members[i].value.WriteTo(out);
            }
            out += '}';
            break;
    }
}

std::string Value::ToString() const {
    std::string out;
    WriteTo(out);
    return out;
}

// Turns only a ParseError into an absent result; other exceptions, such as a failed allocation,
// pass through. On success `error` is left untouched.
std::optional<Value> TryParse(std::string_view text, std::string* error) {
    auto fail = [error](std::string message) -> std::optional<Value> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    try {
        return Parse(text);
    } catch (const ParseError& e) {
        return fail(e.what());
    }
}

Value Parse(std::string_view text) {
    // The reader takes a NUL byte for the end of the text; a raw NUL is never
    // valid JSON, so refuse it here rather than accept a truncated text.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw ParseError("Invalid character NUL in JSON text at offset " + std::to_string(nul) + ".", nul);
    }
    rapidjson::MemoryStream bytes(text.data(), text.size());
    // This stream skips a leading UTF-8 byte order mark, which the reader would otherwise reject.
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
    TreeBuilder builder;
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<ReadFlags>(stream, builder);
    if (result.IsError()) {
        // The builder's flags come first, because the reader's own code after a refused event is
        // just a general termination error.
        const std::string reason =
            builder.tooDeep         ? "Containers nested deeper than " + std::to_string(MaxDepth) + " levels"
            : builder.loneSurrogate ? "Lone surrogate escape in string"
                                    : rapidjson::GetParseError_En(result.Code());
        // Drops the closing period so the offset can follow: "Invalid value." becomes "Invalid
        // value at offset 3."
        const std::string message = reason.substr(0, reason.find_last_not_of('.') + 1);
        throw ParseError(message + " at offset " + std::to_string(result.Offset()) + ".", result.Offset());
    }
    // A lone scalar such as 42 is well-formed for the reader but refused here, so a parsed root is
    // always a container.
    if (!builder.root.IsObject() && !builder.root.IsArray()) {
        throw ParseError("The JSON text holds no object or array.", 0);
    }
    return std::move(builder.root);
}

std::optional<int32_t> ToInt32(std::string_view text) noexcept {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Allows one more than INT32_MAX so that "-2147483648" gets through; the unsigned form is
        // refused after the sign is applied. Testing after each digit also keeps a long run of
        // digits from overflowing the 64-bit value.
        if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

bool ToBoolean(std::string_view text) noexcept {
    const std::string_view word = Trim(text);
    if (EqualsIgnoringCase(word, "true")) return true;
    if (EqualsIgnoringCase(word, "false")) return false;
    // Tests the untrimmed text: anything non-empty other than the two words is true, even "0" or a
    // single space.
    return !text.empty();
}

std::optional<float> ToFloat(std::string_view text) noexcept {
    text = Trim(text);
    // from_chars takes a '-' but no '+'.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this check "+-1" would pass as -1 once the plus is removed.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requires the whole text to be consumed, so "1.5x" is refused. The isfinite test is needed
    // because from_chars accepts "inf" and "nan".
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace Json
