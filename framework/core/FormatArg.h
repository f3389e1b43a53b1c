#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Korvane {

// The missing value among format arguments (no object at all).
struct MissingValue {};
inline constexpr MissingValue Missing{};

template <class T>
concept HasToStringMember = requires(const T& v) {
    { v.ToString() } -> std::convertible_to<std::string>;
};
template <class T>
concept HasToStringFunction = requires(const T& v) {
    { ToString(v) } -> std::convertible_to<std::string>;
};

namespace detail {
// Outside FormatArg, so that the unqualified call finds ToString by ADL and
// not FormatArg::ToString.
template <class T>
std::string AdlToString(const T& value) {
    return ToString(value);
}
}  // namespace detail

// One argument of Utility::Text::Format: a non-owning view of a value that
// knows how to append its text form, honouring a format text for numbers.
// It refers to the caller's value, so it lives only for the call.
class FormatArg {
public:
    using AppendFn = void (*)(std::string& out, const void* value, std::string_view format);

    FormatArg() noexcept : m_Kind(Kind::Absent) {}
    FormatArg(MissingValue) noexcept : m_Kind(Kind::Absent) {}
    FormatArg(const char* text) noexcept : m_Kind(text ? Kind::Text : Kind::Absent) {
        if (text) m_Text = text;
    }
    FormatArg(std::string_view text) noexcept : m_Kind(Kind::Text) { m_Text = text; }
    FormatArg(const std::string& text) noexcept : m_Kind(Kind::Text) { m_Text = text; }
    FormatArg(bool value) noexcept : m_Kind(Kind::Bool) { m_Bool = value; }
    FormatArg(char value) noexcept : m_Kind(Kind::Char) { m_Char = static_cast<unsigned char>(value); }
    FormatArg(char16_t value) noexcept : m_Kind(Kind::Char) { m_Char = value; }
    FormatArg(char32_t value) noexcept : m_Kind(Kind::Char) { m_Char = value; }
    template <std::signed_integral T>
    FormatArg(T value) noexcept : m_Kind(Kind::Int), m_IntWidth(sizeof(T)) {
        m_Int = value;  // NOLINT(bugprone-signed-char-misuse): a signed char formats as its number
    }
    // This clang-format breaks requires clauses.
    // clang-format off
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>)
    FormatArg(T value) noexcept : m_Kind(Kind::UInt) {
        m_UInt = value;
    }
    FormatArg(float value) noexcept : m_Kind(Kind::Float) { m_Float = value; }
    FormatArg(double value) noexcept : m_Kind(Kind::Double) { m_Double = value; }
    template <class T>
        requires std::is_enum_v<T> && (!HasToStringFunction<T>)
    FormatArg(T value) noexcept : FormatArg(static_cast<std::underlying_type_t<T>>(value)) {}

    // Any class with a ToString() member, or an ADL ToString(value) (enums
    // with names use that).
    template <class T>
        requires((HasToStringMember<T> || HasToStringFunction<T>) && !std::is_arithmetic_v<T>)
    FormatArg(const T& value) noexcept : m_Kind(Kind::Custom) {
        m_Custom.value = &value;
        m_Custom.append = [](std::string& out, const void* v, std::string_view) {
            if constexpr (HasToStringMember<T>) {
                out += static_cast<const T*>(v)->ToString();
            } else {
                out += detail::AdlToString(*static_cast<const T*>(v));
            }
        };
    }
    // clang-format on
    // A pointer or an optional is its target, or missing when empty.
    template <class T>
    FormatArg(const T* value) noexcept : FormatArg(value ? FormatArg(*value) : FormatArg()) {}
    template <class T>
    FormatArg(const std::shared_ptr<T>& value) noexcept : FormatArg(value.get()) {}
    template <class T>
    FormatArg(const std::optional<T>& value) noexcept : FormatArg(value ? FormatArg(*value) : FormatArg()) {}

    // Escape hatch: any value with its own append function.
    FormatArg(const void* value, AppendFn append) noexcept : m_Kind(Kind::Custom) {
        m_Custom.value = value;
        m_Custom.append = append;
    }

    bool IsMissing() const noexcept { return m_Kind == Kind::Absent; }

    // Appends the value's text form; `format` is the text after ":" in a
    // placeholder (empty for none). Throws FormatError for a bad number format.
    void AppendTo(std::string& out, std::string_view format = {}) const;
    std::string ToString(std::string_view format = {}) const;

private:
    enum class Kind : uint8_t { Absent, Text, Bool, Char, Int, UInt, Float, Double, Custom };
    Kind m_Kind;
    uint8_t m_IntWidth = 8;  // bytes of a signed integer's own type, for hex
    union {
        std::string_view m_Text;
        bool m_Bool;
        char32_t m_Char;
        int64_t m_Int;
        uint64_t m_UInt;
        float m_Float;
        double m_Double;
        struct {
            const void* value;
            AppendFn append;
        } m_Custom;
    };
};

// The argument array of the array overloads: present (possibly empty) or
// missing.
class FormatArgs {
public:
    FormatArgs(std::nullopt_t) noexcept {}
    FormatArgs(std::span<const FormatArg> args) noexcept : m_Args(args), m_Present(true) {}
    FormatArgs(const std::vector<FormatArg>& args) noexcept : m_Args(args), m_Present(true) {}
    FormatArgs(std::initializer_list<FormatArg> args) noexcept
        : m_Args(args.begin(), args.size()), m_Present(true) {}

    bool IsMissing() const noexcept { return !m_Present; }
    std::span<const FormatArg> Span() const noexcept { return m_Args; }

private:
    std::span<const FormatArg> m_Args;
    bool m_Present = false;
};

// A format text that may be missing.
class FormatText {
public:
    FormatText(std::nullopt_t) noexcept {}
    FormatText(const char* text) noexcept : m_Present(text != nullptr) {
        if (text) m_Text = text;
    }
    FormatText(std::string_view text) noexcept : m_Text(text), m_Present(true) {}
    FormatText(const std::string& text) noexcept : m_Text(text), m_Present(true) {}
    FormatText(const std::optional<std::string>& text) noexcept : m_Present(text.has_value()) {
        if (text) m_Text = *text;
    }

    bool IsMissing() const noexcept { return !m_Present; }
    std::string_view View() const noexcept { return m_Text; }

private:
    std::string_view m_Text;
    bool m_Present = false;
};

}  // namespace Korvane
