/*
 * Turns events into JSON report bodies, checks that a text has the shape of such a body, and
 * rebuilds an event from the plain-text report left by a fatal signal. An event from
 * ParseFatalReport has the same form as any other, so EventJson can write it without special
 * handling. EventJson and IsReportJson must change together: a member the writer adds, drops or
 * retypes has to be matched by the check. The functions keep no state between calls.
 */
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <ctime>

#include "base/Utf8.h"
#include "platform/crashreport/CrashReport.h"

namespace CrashReport {
namespace {

// Longer texts are cut, so one report stays well below what the uploader
// accepts from the spool.
constexpr size_t MaxTextBytes = 64 * 1024;
// Applied while a fatal report is parsed; EventJson writes as many attributes as the event holds.
constexpr size_t MaxAttributes = 64;

// Both keys and values taken from an event go through here. The cut comes before the UTF-8
// clean-up, so an oversized text is never processed whole.
void WriteText(rapidjson::Writer<rapidjson::StringBuffer>& writer, std::string_view text) {
    if (text.size() > MaxTextBytes) text = text.substr(0, Engine::Utf8::PrefixOnBoundary(text, MaxTextBytes));
    const std::string valid = Engine::Utf8::Sanitize(text);
    writer.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
}

// Gives UTC with milliseconds: 1500 ms after the epoch becomes "1970-01-01T00:00:01.500Z".
// strftime has no field for fractions, so they are appended at the length it returned, over its
// terminator.
std::string IsoTime(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    // The _r form fills a local struct instead of the C library's shared one, so threads can
    // format times concurrently.
    gmtime_r(&seconds, &parts);
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || IsDigit(c);
}

}  // namespace

std::string EventJson(const Event& event, std::string_view eventId,
                      std::chrono::system_clock::time_point time) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("event_id");
    WriteText(writer, eventId);
    writer.Key("timestamp");
    WriteText(writer, IsoTime(time));
    writer.Key("level");
    writer.String(event.level == Level::Fatal ? "fatal" : "error");
    writer.Key("message");
    WriteText(writer, event.message);
    if (event.exception) {
        writer.Key("exception");
        writer.StartObject();
        writer.Key("type");
        WriteText(writer, event.exception->type);
        writer.Key("value");
        WriteText(writer, event.exception->message);
        // A missing trace is left out rather than written as null, because IsReportJson accepts an
        // absent "stacktrace" but not one that isn't a string.
        if (event.exception->stackTrace) {
            writer.Key("stacktrace");
            WriteText(writer, *event.exception->stackTrace);
        }
        writer.EndObject();
    }
    if (!event.attributes.empty()) {
        writer.Key("attributes");
        writer.StartObject();
        for (const auto& [name, value] : event.attributes) {
            // The writer treats strings inside an object alternately as name and value, so a name
            // can take the same cutting and cleaning path as its value.
            WriteText(writer, name);
            WriteText(writer, value);
        }
        writer.EndObject();
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

namespace {

// An absent member passes only when it is optional; a present one must be a string either way, so
// null fails.
bool IsText(const rapidjson::Value& object, const char* key, bool required) {
    const auto member = object.FindMember(key);
    if (member == object.MemberEnd()) return !required;
    return member->value.IsString();
}

}  // namespace

bool IsReportJson(std::string_view text) {
    // The reader would take a NUL byte for the end of the text.
    if (text.find('\0') != std::string_view::npos) return false;
    rapidjson::Document document;
    // Iterative parsing keeps deeply nested input from using up the call stack, and encoding
    // validation makes malformed UTF-8 a parse error.
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text.data(),
                                                                                           text.size());
    if (document.HasParseError() || !document.IsObject()) return false;
    for (const char* key : {"event_id", "timestamp", "message"}) {
        if (!IsText(document, key, true)) return false;
    }
    const auto level = document.FindMember("level");
    if (level == document.MemberEnd() || !level->value.IsString()) return false;
    const std::string_view levelText(level->value.GetString(), level->value.GetStringLength());
    if (levelText != "fatal" && levelText != "error") return false;
    if (const auto exception = document.FindMember("exception"); exception != document.MemberEnd()) {
        const rapidjson::Value& value = exception->value;
        if (!value.IsObject() || !IsText(value, "type", true) || !IsText(value, "value", true) ||
            !IsText(value, "stacktrace", false))
            return false;
    }
    if (const auto attributes = document.FindMember("attributes"); attributes != document.MemberEnd()) {
        if (!attributes->value.IsObject()) return false;
        for (const auto& attribute : attributes->value.GetObject()) {
            if (!attribute.value.IsString()) return false;
        }
    }
    return true;
}

// The report file's first line is "signal <number> <name>", then lines
// "attribute <name>=<value>", then the stack trace. A damaged file still
// becomes a report.
Event ParseFatalReport(std::string_view text) {
    const size_t lineEnd = text.find('\n');
    const std::string_view first = text.substr(0, lineEnd);
    // Without a newline the whole text is the first line, and there are neither attributes nor a
    // stack trace.
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);
    Attributes attributes;
    constexpr std::string_view attributePrefix = "attribute ";
    while (rest.starts_with(attributePrefix)) {
        const size_t end = rest.find('\n');
        const std::string_view line =
            rest.substr(attributePrefix.size(), end == std::string_view::npos ? std::string_view::npos
                                                                              : end - attributePrefix.size());
        // The line is consumed before it is checked, so skipping a malformed one still moves the
        // loop forward.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Split at the first '=', so "a=b=c" gives the name "a" and the value "b=c". Lines with no
        // '=' or an empty name are skipped.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        // Attributes over the limit are still consumed, which keeps them out of the stack trace.
        if (attributes.size() < MaxAttributes)
            attributes.emplace_back(Engine::Utf8::Sanitize(line.substr(0, equals)),
                                    Engine::Utf8::Sanitize(line.substr(equals + 1)));
    }

    // The number stays text, so a long run of digits can't overflow. "signal 11 SIGSEGV" gives
    // "Fatal signal SIGSEGV (11)", while "signal 12345 SIGBUS" has too many digits and gives
    // "Fatal signal SIGBUS (?)".
    std::string number;
    std::string name;
    constexpr std::string_view prefix = "signal ";
    if (first.substr(0, prefix.size()) == prefix) {
        size_t pos = prefix.size();
        while (pos < first.size() && IsDigit(first[pos])) number += first[pos++];
        if (number.size() > 3) number.clear();
        if (pos < first.size() && first[pos] == ' ') ++pos;
        while (pos < first.size() && IsNameChar(first[pos]) && name.size() < 16) name += first[pos++];
    }
    if (number.empty()) number = "?";
    if (name.empty()) name = "SIGNAL";

    ExceptionInfo info;
    info.type = name;
    info.message = "Fatal signal " + number;
    // With nothing left after the attributes the trace stays unset, and EventJson then omits it.
    if (!rest.empty()) info.stackTrace = std::string(rest);
    Event event;
    event.message = "Fatal signal " + name + " (" + number + ")";
    event.exception = std::move(info);
    event.level = Level::Fatal;
    event.attributes = std::move(attributes);
    return event;
}

}  // namespace CrashReport
