#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Routine.h"
#include "platform/ui/Ui.h"

namespace ferrowsdk {

// A text label whose spaces are all no-break spaces and whose lines after
// the first do not start with punctuation: after each layout, at the end of
// the frame, a line feed goes before the last ordinary character ahead of
// such a line, so that character moves down with the punctuation.
class TextFit : public Engine::Label {
public:
    static const std::string Non_breaking_space;  // U+00A0

    // Characters that count as punctuation, as a Unicode set pattern.
    std::string strPunctuation;
    // The working text of the latest rewrite pass.
    std::string TempText;
    // The lines of the layout the latest pass read.
    std::vector<Engine::UILineInfo> TextLine;

    TextFit();
    ~TextFit() override;

    void Awake() override;
    // Replaces every space of the text by a no-break space.
    void OnTextChange();
    // The rewrite pass over `label`, at the end of the frame.
    Engine::Routine ClearUpPunctuationMode(Engine::Label* label);

    // Punctuation by `strPunctuation`, or the no-break space.
    bool IsBreakSensitive(char32_t c);

protected:
    void OnPopulateMesh(Engine::VertexHelper& vh) override;

private:
    struct Matcher;
    std::unique_ptr<Matcher> m_Matcher;
};

// A graphic that shows nothing and still catches the taps over its rect.
class FerrowEmptyForRaycast : public Engine::MaskableGraphic {
public:
    FerrowEmptyForRaycast();

protected:
    void OnPopulateMesh(Engine::VertexHelper& vh) override;
};

// Registers "TextFit" (text, fontSize, raycastTarget) and
// "FerrowEmptyForRaycast" (raycastTarget) for scene descriptions.
void RegisterTextComponents();

}  // namespace ferrowsdk
