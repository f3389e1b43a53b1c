/*
 * Builds the framework's exception from a message and an optional caught failure, and turns a
 * stored failure into plain text.
 */
#include "framework/core/KorvaneException.h"

#include <utility>

namespace Korvane {

KorvaneException::KorvaneException()
    : m_Message("Exception of type 'Korvane.KorvaneException' was thrown.") {}

KorvaneException::KorvaneException(std::string message) : m_Message(std::move(message)) {}

KorvaneException::KorvaneException(std::string message, std::exception_ptr innerException)
    // NOLINTNEXTLINE(bugprone-throw-keyword-missing): stores the inner exception, throws nothing
    : m_Message(std::move(message)), m_InnerException(std::move(innerException)) {}

std::string ExceptionText(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined behaviour, so no error yields an empty text.
    if (!error) return {};
    try {
        // The pointer gives no direct access to its exception; rethrowing lets the handlers sort
        // it by type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception.";
    }
}

}  // namespace Korvane
