/*
 * Checks how a JSON text becomes a scene of objects and components, and how component types are
 * registered by name. The types are registered once with their settable fields; Parse then looks
 * them up and returns a scene or, on bad input, no scene and a reason. Field values are in place
 * before the scene is loaded into a runtime and its components wake. The registry is shared by the
 * tests, so the one about type ownership uses a type name of its own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/platform/engine/EngineTestSupport.h"

using namespace Engine;
using EngineTest::FakeRuntime;

namespace {

enum class Mode { Offline = 0, Hosted = 1 };

// Holds a field for the kinds of value tried from JSON. Defaults such as 7 or "keep" tell an
// untouched field from a set one, and a replaced list from one that was appended to.
class Settings : public Component {
public:
    std::string url = "http://default/";
    bool flag = false;
    int32_t count = 7;
    int64_t big = 0;
    uint8_t small = 0;
    float ratio = 0.5f;
    Mode mode = Mode::Offline;
    Vector2 size;
    std::vector<std::string> names{"keep"};
    // The JSON gives an object path for target and for peer alike, but peer refers to the Settings
    // component on that object.
    Engine::Ref<SceneObject> target;
    Engine::Ref<Settings> peer;
    std::string seenInAwake;
    // Copies the url at wake time, which shows whether the fields were filled before.
    void Awake() override { seenInAwake = url; }
};

class Other : public Component {};

struct SceneDescriptionTest : testing::Test {
    // The strings here are the names the JSON must use for types and fields; other names are
    // refused.
    static void SetUpTestSuite() {
        RegisterComponent<Settings>("Test.Settings")
            .Field("url", &Settings::url)
            .Field("flag", &Settings::flag)
            .Field("count", &Settings::count)
            .Field("big", &Settings::big)
            .Field("small", &Settings::small)
            .Field("ratio", &Settings::ratio)
            .Field("mode", &Settings::mode)
            .Field("size", &Settings::size)
            .Field("names", &Settings::names)
            .Field("target", &Settings::target)
            .Field("peer", &Settings::peer);
        RegisterComponent<Other>("Test.Other");
    }
};

TEST_F(SceneDescriptionTest, BuildsObjectsAndReplacesDefaultsWithSettings) {
    // Root points to Label and Second before either is described, so references can be resolved
    // only once the objects exist. big, 5000000000, needs more than 32 bits, and small, 255, is
    // the largest uint8_t.
    const char* json = R"({
      "name": "Launcher",
      "objects": [
        {"name": "Root", "scale": [2, 2, 1],
         "components": [{"type": "Test.Settings", "fields": {
             "url": "http://127.0.0.1:8082/config/", "flag": true, "count": -3, "big": 5000000000,
             "small": 255, "ratio": 0.25, "mode": 1, "size": [1728, 972], "names": ["a", "b"],
             "target": "Root/Panel/Label", "peer": "Second"}}],
         "children": [{"name": "Panel", "active": false, "children": [{"name": "Label"}]}]},
        {"name": "Second", "components": [{"type": "Test.Settings"}, {"type": "Test.Other", "enabled": false}]}
      ]})";
    SceneLoadResult result = SceneDescription::Parse(json);
    ASSERT_TRUE(result.scene) << result.error;
    Scene& scene = *result.scene;
    EXPECT_EQ(scene.Name(), "Launcher");
    SceneObject* root = scene.Find("Root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->LocalScale(), (Vector3{2, 2, 1}));
    EXPECT_FALSE(scene.Find("Root/Panel")->ActiveSelf());
    auto* settings = root->GetComponent<Settings>();
    EXPECT_EQ(settings->url, "http://127.0.0.1:8082/config/");
    EXPECT_TRUE(settings->flag);
    EXPECT_EQ(settings->count, -3);
    EXPECT_EQ(settings->big, 5000000000);
    EXPECT_EQ(settings->small, 255);
    EXPECT_EQ(settings->ratio, 0.25f);
    EXPECT_EQ(settings->mode, Mode::Hosted);
    EXPECT_EQ(settings->size, (Vector2{1728, 972}));
    EXPECT_EQ(settings->names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(settings->target, scene.Find("Root/Panel/Label"));
    auto* second = scene.Find("Second")->GetComponent<Settings>();
    EXPECT_EQ(settings->peer, second);
    EXPECT_EQ(second->url, "http://default/") << "unset fields keep their defaults";
    EXPECT_EQ(second->names, std::vector<std::string>{"keep"});
    EXPECT_FALSE(scene.Find("Second")->GetComponent<Other>()->Enabled());
    EXPECT_EQ(settings->TypeName(), "Test.Settings");

    FakeRuntime engine;
    // Load takes the scene over, and settings stays valid because it points into the scene, not to
    // the result. No step follows, so Awake ran within Load.
    engine.Load(std::move(result.scene));
    EXPECT_EQ(settings->seenInAwake, "http://127.0.0.1:8082/config/") << "settings are in place before wake";
}

TEST_F(SceneDescriptionTest, ReferenceFieldsReadEmptyOnceTheirTargetIsDestroyed) {
    SceneLoadResult result = SceneDescription::Parse(R"({"objects": [
        {"name": "Root", "components": [{"type": "Test.Settings",
                                         "fields": {"target": "Panel/Label", "peer": "Second"}}]},
        {"name": "Panel", "children": [{"name": "Label"}]},
        {"name": "Second", "components": [{"type": "Test.Settings"}]}]})");
    ASSERT_TRUE(result.scene) << result.error;
    FakeRuntime engine;
    Scene* scene = engine.Load(std::move(result.scene));
    auto* settings = scene->Find("Root")->GetComponent<Settings>();
    const Engine::Ref<SceneObject> kept = settings->target;  // a copy that gameplay code holds
    ASSERT_TRUE(settings->target);
    EXPECT_EQ(settings->target->Name(), "Label");
    ASSERT_TRUE(settings->peer);

    // The label goes with its parent; the peer component goes alone.
    SceneObject::Destroy(scene->Find("Panel"));
    SceneObject::Destroy(settings->peer.get());
    engine.Step();
    // Only the component was destroyed, so the object is still found and can serve as a target
    // below.
    ASSERT_NE(scene->Find("Second"), nullptr);
    // The copy empties along with the field, and access through an empty reference throws instead
    // of following a null pointer.
    for (const Engine::Ref<SceneObject>& gone : {settings->target, kept}) {
        EXPECT_FALSE(gone);
        EXPECT_EQ(gone.get(), nullptr);
        EXPECT_THROW(static_cast<void>(gone->Name()), EmptyReferenceError);
    }
    EXPECT_EQ(settings->peer, nullptr);
    EXPECT_THROW(static_cast<void>(settings->peer->url), EmptyReferenceError);

    // A new target can be set again.
    settings->target = scene->Find("Second");
    EXPECT_EQ(settings->target->Name(), "Second");
}

TEST_F(SceneDescriptionTest, BadDescriptionsAreRefusedWithAReason) {
    // 100 nested objects with balanced brackets: valid JSON, so the depth limit and not the syntax
    // is what refuses it.
    std::string deep = R"({"objects": [)";
    for (int i = 0; i < 100; ++i) deep += R"({"name": "n", "children": [)";
    for (int i = 0; i < 100; ++i) deep += "]}";
    deep += "]}";
    // Each pair is a description and a part of the expected reason. 3000000000 is above the
    // int32_t maximum of 2147483647, and -1 is below the uint8_t range. The peer cases differ: in
    // one, A has a Settings and Test.Other is refused for having no such field; in the other, A
    // exists but has no Settings.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not valid JSON"},
        {"[1, 2]", "must be a JSON object"},
        {R"({"objects": {}})", "must be arrays"},
        {R"({"objects": [{"active": true}]})", "needs a \"name\""},
        {R"({"objects": [{"name": "A", "active": 1}]})", "\"active\" must be"},
        {R"({"objects": [{"name": "A", "scale": [1, 2]}]})", "\"scale\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
         "unknown component type 'Nope'"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Test.Settings", "fields": {"nope": 1}}]}]})",
         "unknown field 'nope'"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Test.Settings", "fields": {"url": 5}}]}]})",
         "field 'url' expects text"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Test.Settings", "fields": {"count": 1.5}}]}]})",
         "expects an integer"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Test.Settings", "fields": {"count": 3000000000}}]}]})",
         "out of range"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Test.Settings", "fields": {"small": -1}}]}]})",
         "out of range"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Test.Settings", "fields": {"target": "B"}}]}]})",
         "no object at 'B'"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Test.Settings", "fields": {"peer": "A"}}, {"type": "Test.Other", "fields": {"peer": "A"}}]}]})",
         "unknown field 'peer'"},
        {R"({"objects": [{"name": "A"}, {"name": "B", "components": [{"type": "Test.Settings", "fields": {"peer": "A"}}]}]})",
         "has no such component"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Test.Settings", "fields": {"names": ["a", 1]}}]}]})",
         "expects text"},
        {"{\"name\": \"\xff\"}", "not valid JSON"},
        {deep, "nested too deeply"},
    };
    for (const auto& [json, reason] : cases) {
        // One bad value refuses the whole description: no partly built scene is returned.
        SceneLoadResult result = SceneDescription::Parse(json);
        EXPECT_EQ(result.scene, nullptr) << json;
        EXPECT_THAT(result.error, testing::HasSubstr(reason)) << json;
    }
}

TEST_F(SceneDescriptionTest, ComponentsCanBeAddedByTypeName) {
    Scene scene("S");
    SceneObject* object = scene.CreateObject("A");
    // The cast proves which class the name led to, as AddComponent by name does not return a
    // Settings pointer.
    EXPECT_NE(dynamic_cast<Settings*>(object->AddComponent("Test.Settings")), nullptr);
    LogCapture log;
    EXPECT_EQ(object->AddComponent("Test.Missing"), nullptr);
    EXPECT_EQ(log.Texts(LogLevel::Error).size(), 1u);
}

}  // namespace

namespace {

class Marker : public Engine::Component {
public:
    // Tells which factory made the marker, and so which registration is in force.
    std::string by;
};

TEST(ComponentRegistryTest, AnotherOwnerReplacingATypeIsAWarningNamingIt) {
    Engine::LogCapture log;
    // Returns a factory that holds its own copy of the label, since it is called after made has
    // returned.
    auto made = [](std::string by) {
        return [by] {
            auto marker = std::make_unique<Marker>();
            marker->by = by;
            return marker;
        };
    };
    ComponentRegistry::Add("Test.Owned", made("host"));
    ComponentRegistry::Add("Test.Owned", made("host again"));
    EXPECT_TRUE(log.Texts().empty()) << "the host re-registering its own type is quiet";
    // Kept from before the module replacements: the pointer must stay valid and lead to the newest
    // factory.
    const ComponentTypeInfo* info = ComponentRegistry::Find("Test.Owned");
    {
        // While a scope lives, types added belong to its module; the innermost scope counts, and
        // its end brings back the outer one.
        ComponentRegistry::ModuleScope scope("'a.so' (build 01)");
        ComponentRegistry::Add("Test.Owned", made("a"));
        ComponentRegistry::Add("Test.Owned", made("a again"));
        {
            ComponentRegistry::ModuleScope inner("'b.so' (build 02)");
            ComponentRegistry::Add("Test.Owned", made("b"));
        }
        // The owner is still b after its scope has ended, since only a new registration changes
        // it.
        EXPECT_EQ(ComponentRegistry::OwnerOf("Test.Owned"), "'b.so' (build 02)");
        // Back under the outer scope, this is the third change of owner and gives the third
        // warning; "a again" gave none.
        ComponentRegistry::Add("Test.Owned", made("a last"));
    }
    EXPECT_EQ(ComponentRegistry::OwnerOf("Test.Owned"), "'a.so' (build 01)");
    EXPECT_EQ(ComponentRegistry::OwnerOf("Test.Unknown"), "");
    EXPECT_EQ(ComponentRegistry::Find("Test.Owned"), info) << "replaced in place";
    EXPECT_EQ(static_cast<Marker*>(info->Create().get())->by, "a last");
    EXPECT_THAT(log.Texts(LogLevel::Warning),
                ::testing::ElementsAre(
                    "Component type 'Test.Owned' of the host is replaced by module 'a.so' (build 01)",
                    "Component type 'Test.Owned' of module 'a.so' (build 01) is replaced by module 'b.so' "
                    "(build 02)",
                    "Component type 'Test.Owned' of module 'b.so' (build 02) is replaced by module 'a.so' "
                    "(build 01)"));
}

}  // namespace
