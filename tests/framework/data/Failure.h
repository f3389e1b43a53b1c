#pragma once

#include <string>

#include "framework/core/KorvaneException.h"

// The message of the KorvaneException that `call` throws.
template <class Call>
std::string Failure(Call&& call) {
    try {
        call();
    } catch (const Korvane::KorvaneException& e) {
        return e.Message();
    }
    return "<no exception>";
}
