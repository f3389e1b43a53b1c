/*
 * Provides a text label that controls its line breaks and an element that draws nothing. The label
 * replaces spaces with no-break spaces whenever its vertices become dirty. After each mesh build
 * it waits for the end of the frame, reads the laid-out lines and inserts line feeds so that a
 * line does not open with punctuation. Both are registered by name together with their editable
 * fields.
 */
#include "publisher_sdk/TextComponents.h"

#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "base/Utf8.h"
#include "platform/engine/ComponentRegistry.h"

namespace ferrowsdk {

namespace {

constexpr char32_t NoBreakSpace = 0xA0;

// One element per code point, so the layout's character indices can be used directly. The byte
// count is an upper limit for the reserve.
std::u32string Decode(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) out.push_back(Engine::Utf8::Decode(text, pos));
    return out;
}

std::string Encode(const std::u32string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) Engine::Utf8::Append(out, c);
    return out;
}

}  // namespace

// The set of `strPunctuation`, compiled again when the pattern changes; a
// pattern ICU rejects matches nothing.
struct TextFit::Matcher {
    // The pattern the set was compiled from; IsBreakSensitive compares it with strPunctuation to
    // see whether the set is still current.
    std::string pattern;
    icu::UnicodeSet set;
};

const std::string TextFit::Non_breaking_space = "\u00A0";

TextFit::TextFit() : strPunctuation("\\p{P}") {}

TextFit::~TextFit() = default;

void TextFit::Awake() {
    Label::Awake();
    RegisterDirtyVerticesCallback([this] { OnTextChange(); });
}

void TextFit::OnTextChange() {
    // Also ends the repetition: if SetText makes the vertices dirty again, the next pass finds no
    // space and stops here.
    if (Text().find(' ') == std::string::npos) return;
    std::string replaced;
    // Each replaced space grows from one byte to two, so "a b" goes from 3 bytes to 4; the slack
    // covers eight spaces.
    replaced.reserve(Text().size() + 8);
    for (const char c : Text()) {
        if (c == ' ')
            replaced += Non_breaking_space;
        else
            replaced.push_back(c);
    }
    SetText(std::move(replaced));
}

bool TextFit::IsBreakSensitive(char32_t c) {
    // Tested apart from the set because U+00A0 is a separator, not punctuation, and the default
    // pattern does not contain it.
    if (c == NoBreakSpace) return true;
    if (!m_Matcher || m_Matcher->pattern != strPunctuation) {
        auto matcher = std::make_unique<Matcher>();
        matcher->pattern = strPunctuation;
        UErrorCode status = U_ZERO_ERROR;
        matcher->set.applyPattern(icu::UnicodeString::fromUTF8(strPunctuation), status);
        if (U_FAILURE(status)) matcher->set.clear();
        // A frozen set cannot be modified, which is why a changed pattern gets a new Matcher.
        matcher->set.freeze();
        m_Matcher = std::move(matcher);
    }
    return m_Matcher->set.contains(static_cast<UChar32>(c));
}

void TextFit::OnPopulateMesh(Engine::VertexHelper& vh) {
    Label::OnPopulateMesh(vh);
    StartRoutine(ClearUpPunctuationMode(this));
}

Engine::Routine TextFit::ClearUpPunctuationMode(Engine::Label* label) {
    co_await Engine::EndOfFrame{};
    std::string shown = label->Text();
    // Removes the line feeds a previous pass inserted, so they do not pile up; those in the
    // original text go as well.
    std::erase(shown, '\n');
    label->SetText(shown);
    TextLine = label->Lines();
    std::u32string temp = Decode(shown);
    // Indices as listed; one at or past the end (the layout counted line
    // feeds that are gone now) skips its line, and so does a scan that
    // reaches the first character, which has no line before it to move to.
    for (size_t line = 1; line < TextLine.size(); ++line) {
        const int32_t start = TextLine[line].startCharIdx;
        if (start <= 0 || static_cast<size_t>(start) >= temp.size()) continue;
        const auto s = static_cast<size_t>(start);
        if (!IsBreakSensitive(temp[s])) continue;
        // Walks back over the whole punctuation run. In "abcd,ef" with a line starting at 4, the
        // comma, j ends at 3 and the result is "abc" and "d,ef": the comma takes the letter before
        // it along.
        size_t j = s;
        while (j > 0 && IsBreakSensitive(temp[j - 1])) --j;
        if (j == 0) continue;  // everything before is punctuation
        --j;                   // the last ordinary character
        // A line feed at the very start would only add an empty line, and one already there from
        // an earlier line must not be doubled.
        if (j == 0 || temp[j - 1] == U'\n') continue;
        temp.insert(temp.begin() + static_cast<std::ptrdiff_t>(j), U'\n');
    }
    TempText = Encode(temp);
    label->SetText(TempText);
}

FerrowEmptyForRaycast::FerrowEmptyForRaycast() {
    useLegacyMeshGeneration(false);
}

// With no vertices nothing is drawn, while raycastTarget remains a registered field.
void FerrowEmptyForRaycast::OnPopulateMesh(Engine::VertexHelper& vh) {
    vh.Clear();
}

// A pointer to an inherited member has the base class's type, so the casts turn it into a pointer
// to a member of the registered class.
void RegisterTextComponents() {
    Engine::RegisterComponent<TextFit>("TextFit")
        .Field("text", static_cast<std::string TextFit::*>(&TextFit::text))
        .Field("fontSize", static_cast<float TextFit::*>(&TextFit::fontSize))
        .Field("raycastTarget", static_cast<bool TextFit::*>(&TextFit::raycastTarget));
    Engine::RegisterComponent<FerrowEmptyForRaycast>("FerrowEmptyForRaycast")
        .Field("raycastTarget",
               static_cast<bool FerrowEmptyForRaycast::*>(&FerrowEmptyForRaycast::raycastTarget));
}

}  // namespace ferrowsdk
