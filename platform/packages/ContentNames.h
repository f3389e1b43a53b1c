#pragma once

#include <array>
#include <string_view>

// Names the content build and the launcher must agree on. Changing one
// changes the content format: rebuild the content with the player.
namespace Content {

// Asset-path prefix of the files of the code package that are copied out to
// the persistent data path (tagged TaggedFilesTag). Removed from the asset
// path to form the copy's relative path.
inline constexpr std::string_view BuildinFilesPrefix = "Assets/DefaultPackage/BuildinFiles/";

// Folder of the application's built-in resources that holds every package's
// shipped files: <built-in resources>/<RootFolderName>/<package>/<file name>.
inline constexpr std::string_view RootFolderName = "BuildinFiles";

// Built-in resources (one file each, named as here, in the built-in folder).
inline constexpr std::string_view BuildinFileManifestResource = "BuildinFileManifest";
inline constexpr std::string_view PublisherKeyResource = "PublisherKey";

inline constexpr std::string_view CodePackageName = "DefaultPackage";
inline constexpr std::string_view ResourcePackageName = "ResPackage";
inline constexpr std::string_view TaggedFilesTag = "asssoundtab";
inline constexpr std::string_view MainSceneName = "Ostel";

// Location of a code file in the code package: CodeAssetFolder + file name.
inline constexpr std::string_view CodeAssetFolder = "Assets/DefaultPackage/";

// The gameplay code module (a shared library) in the code package.
inline constexpr std::string_view GameplayModuleFileName = "veldmark_gameplay.so";

// Metadata supplements, one per role of the ahead-of-time compiled modules,
// in the order the runtime takes them. Roles the project has a host library
// for are named after that library's target; the others are placeholders.
inline constexpr std::array<std::string_view, 17> AOTMetaAssemblyFiles = {
    "runtime_core.meta",          // the runtime's core library (placeholder)
    "runtime_system.meta",        // the runtime's system library (placeholder)
    "runtime_core_ext.meta",      // the runtime's core extension library (placeholder)
    "behaviour_tree.meta",        // a behaviour-tree package (placeholder)
    "tweening.meta",              // a tweening package (placeholder)
    "framework_core.meta",        // framework/core
    "publisher_sdk.meta",         // publisher_sdk
    "json_package.meta",          // a published JSON package (placeholder)
    "platform_render.meta",       // platform/render
    "platform_kit.meta",          // platform/kit
    "platform_java.meta",         // platform/java
    "platform_engine.meta",       // platform/engine
    "platform_json.meta",         // platform/json
    "platform_ui.meta",           // platform/ui
    "render_features.meta",       // render_features
    "platform_crashreport.meta",  // platform/crashreport
    "launcher.meta",              // launcher
};

// Every code file ends in a signature trailer: CodeSignatureMarker, then the
// 64-byte Ed25519 signature over
//   package name, NUL, file name, NUL, the bytes before the trailer.
inline constexpr std::string_view CodeSignatureMarker = "VMCODESIG1";
inline constexpr size_t CodeSignatureBytes = 64;

}  // namespace Content
