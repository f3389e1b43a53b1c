#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <string>
#include <typeinfo>
#include <utility>

#include "framework/core/FormatArg.h"

namespace Korvane {

template <class T = void>
class Variable;

// A holder of one value of some type; Variable<> is the untyped view of every
// Variable<T>.
template <>
class Variable<void> {
public:
    virtual ~Variable() = default;
    // The class of the held value.
    virtual const std::type_info& Type() const noexcept = 0;
    virtual std::any GetValue() const = 0;
    // Stores a value that must hold a T; any other value throws
    // std::bad_any_cast and changes nothing.
    virtual void SetValue(const std::any& value) = 0;
    // Stores T's empty value.
    virtual void Reset() = 0;
};

template <class T>
class Variable : public Variable<void> {
public:
    Variable() = default;
    explicit Variable(T value) : m_Value(std::move(value)) {}

    const T& Value() const noexcept { return m_Value; }
    void Value(T value) { m_Value = std::move(value); }

    const std::type_info& Type() const noexcept override { return typeid(T); }
    std::any GetValue() const override { return m_Value; }
    void SetValue(const std::any& value) override { m_Value = std::any_cast<const T&>(value); }
    void Reset() override { m_Value = T{}; }

    // The held value's text, or "<Null>" when it holds no object.
    std::string ToString() const {
        const FormatArg arg(m_Value);
        return arg.IsMissing() ? "<Null>" : arg.ToString();
    }

protected:
    T m_Value{};
};

}  // namespace Korvane
