#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include "framework/core/IResourceManager.h"
#include "framework/core/KorvaneLog.h"
#include "framework/data/Language.h"
#include "platform/kit/DefaultLogHelper.h"
#include "platform/kit/KitComponent.h"

namespace Kit {

// The kit's base component: sets up the framework from its settings when it
// wakes, ticks every module once a frame and shuts the framework down when it
// is destroyed. One per application.
class BaseComponent final : public KitComponent {
public:
    // Settings.
    bool EnableStrictCheck = false;
    // Sends the framework log to the engine log; off, the framework logs nothing.
    bool EnableEngineLog = true;
    // Loads go to EditorResourceHelper instead of the "Data" resource module.
    bool EditorResourceMode = false;
    // The language that the localization component sets in editor resource mode.
    Korvane::Localization::Language EditorLanguage = Korvane::Localization::Language::Unspecified;

    // Set from code; not owned.
    Korvane::Resource::IResourceManager* EditorResourceHelper = nullptr;

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    DefaultLogHelper m_LogHelper;
};

}  // namespace Kit
