#pragma once

#include <string>

#include "framework/core/KorvaneException.h"

namespace KorvaneTest {

// The message of the KorvaneException that `f` throws, or "<no exception>".
template <class F>
std::string KorvaneMessage(F&& f) {
    try {
        f();
    } catch (const Korvane::KorvaneException& e) {
        return e.Message();
    }
    return "<no exception>";
}

}  // namespace KorvaneTest
