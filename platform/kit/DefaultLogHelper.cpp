/*
 * Turns a logged value of unknown type into text and routes it by severity. Debug and Info share
 * one engine channel, Warning and Error have their own, and Fatal leaves by exception, so control
 * does not return to the caller at that level. Nothing is kept between calls.
 */
#include "platform/kit/DefaultLogHelper.h"

#include <string>
#include <typeinfo>

#include "framework/core/KorvaneException.h"
#include "framework/core/Utility.h"
#include "platform/engine/EngineLog.h"

namespace Kit {
namespace {

// The text of a logged value: texts and numbers as themselves, a missing
// value as empty text, anything else by its type.
std::string TextOf(const std::any& message) {
    if (!message.has_value()) return {};
    if (const auto* text = std::any_cast<std::string>(&message)) return *text;
    // The stored pointer may itself be null; it reads as empty text, since a std::string must not
    // be built from null.
    if (const auto* text = std::any_cast<const char*>(&message)) return *text ? *text : "";
    // any_cast matches the exact stored type without conversion, so an unsigned int or a short
    // passes through these tests and prints as its type name in angle brackets.
    if (const auto* value = std::any_cast<int>(&message)) return std::to_string(*value);
    if (const auto* value = std::any_cast<int64_t>(&message)) return std::to_string(*value);
    if (const auto* value = std::any_cast<double>(&message))
        return Korvane::Utility::Text::Format("{0}", *value);
    if (const auto* value = std::any_cast<float>(&message))
        return Korvane::Utility::Text::Format("{0}", *value);
    if (const auto* value = std::any_cast<bool>(&message)) return *value ? "True" : "False";
    return std::string("<") + message.type().name() + ">";
}

}  // namespace

void DefaultLogHelper::Log(Korvane::KorvaneLogLevel level, const std::any& message) {
    using Korvane::KorvaneLogLevel;
    switch (level) {
        case KorvaneLogLevel::Debug:
            Engine::Debug::Log(Korvane::Utility::Text::Format("<color=#888888>{0}</color>", TextOf(message)));
            return;
        case KorvaneLogLevel::Info:
            Engine::Debug::Log(TextOf(message));
            return;
        case KorvaneLogLevel::Warning:
            Engine::Debug::LogWarning(TextOf(message));
            return;
        case KorvaneLogLevel::Error:
            Engine::Debug::LogError(TextOf(message));
            return;
        case KorvaneLogLevel::Fatal:
            throw Korvane::KorvaneException(TextOf(message));
    }
}

}  // namespace Kit
