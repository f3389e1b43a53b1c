#pragma once

#include <exception>
#include <string>

#include "framework/core/KorvaneException.h"

namespace Korvane {

// Runs a step of an exchangeable part (a helper, a row's parse). A
// KorvaneException passes unchanged; any other exception becomes a
// KorvaneException whose message `describe(errorText)` builds from the
// caught exception's text, with the caught exception as inner exception.
template <class Step, class Describe>
decltype(auto) RunWrapped(Step&& step, Describe&& describe) {
    try {
        return step();
    } catch (const KorvaneException&) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        throw KorvaneException(describe(ExceptionText(error)), error);
    }
}

}  // namespace Korvane
