/*
 * Lets a test read what the framework logged: while an object lives, each message becomes an
 * entry, in order of arrival.
 */
#pragma once

#include <any>
#include <string>
#include <vector>

#include "framework/core/KorvaneLog.h"

// Installs itself as the framework's log helper for its lifetime and keeps
// every message as text.
class FrameworkLogCapture : public Korvane::KorvaneLog::ILogHelper {
public:
    struct Entry {
        Korvane::KorvaneLogLevel level;
        std::string text;
    };

    FrameworkLogCapture() { Korvane::KorvaneLog::SetLogHelper(this); }
    // Sets no helper instead of restoring an earlier one, so captures must follow one another and
    // not nest.
    ~FrameworkLogCapture() override { Korvane::KorvaneLog::SetLogHelper(nullptr); }

    void Log(Korvane::KorvaneLogLevel level, const std::any& message) override {
        // The pointer form of any_cast gives null instead of throwing, so a message that is not a
        // std::string still counts as an entry, with empty text.
        const auto* text = std::any_cast<std::string>(&message);
        entries.push_back({level, text ? *text : std::string()});
    }
    std::vector<std::string> Warnings() const {
        std::vector<std::string> out;
        for (const auto& e : entries)
            if (e.level == Korvane::KorvaneLogLevel::Warning) out.push_back(e.text);
        return out;
    }

    std::vector<Entry> entries;
};
