#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/SceneObject.h"

// Scenes described in JSON:
//   {"name": "Launcher",
//    "objects": [
//      {"name": "Canvas", "active": true, "scale": [1, 1, 1],
//       "components": [
//         {"type": "MainLoading", "enabled": true,
//          "fields": {"TipMsgCD": 5, "m_Slider": "Canvas/Bar"}}],
//       "children": [ ...objects... ]}]}
// Component types are looked up in the ComponentRegistry; "fields" set the
// registered fields, replacing the constructor defaults. A reference field
// (scene object or component pointer) takes the path of an object from the
// scene's roots, or null; a component reference takes the first component of
// that type on the object. Every other member is optional.
namespace Engine {

struct SceneLoadResult {
    std::unique_ptr<Scene> scene;  // null on failure
    std::string error;             // what was wrong, on failure
};

namespace SceneDescription {
// Builds the scene, not yet loaded (hand it to Runtime::LoadScene). Never
// throws for bad input.
SceneLoadResult Parse(std::string_view json);
}  // namespace SceneDescription

}  // namespace Engine
