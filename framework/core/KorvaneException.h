#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <exception>
#include <stdexcept>
#include <string>

namespace Korvane {

// The framework's one exception type: a fixed English message and, when it
// wraps a caught failure, that failure as inner exception.
class KorvaneException : public std::exception {
public:
    KorvaneException();
    explicit KorvaneException(std::string message);
    KorvaneException(std::string message, std::exception_ptr innerException);

    const char* what() const noexcept override { return m_Message.c_str(); }
    const std::string& Message() const noexcept { return m_Message; }
    const std::exception_ptr& InnerException() const noexcept { return m_InnerException; }

private:
    std::string m_Message;
    std::exception_ptr m_InnerException;
};

// An operation that the object's current state does not allow (a node of
// another list, a collection changed while it is walked): the standard
// failure, not a KorvaneException.
class InvalidOperationError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The text of any exception, for messages that carry a caught failure.
std::string ExceptionText(const std::exception_ptr& error);

}  // namespace Korvane
