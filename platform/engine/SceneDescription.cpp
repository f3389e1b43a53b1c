/*
 * Turns JSON text into a scene in two passes. The first walks the object tree depth first,
 * creating objects and components and queueing each component's "fields"; the second assigns the
 * queued fields once every object exists, so a path may name an object that comes later in the
 * text. The first problem stops the work: its message is stored, false travels up through the
 * callers, and the half-built scene is dropped. Queued entries point into both the JSON document
 * and the scene, so both must outlive the second pass.
 */
#include "platform/engine/SceneDescription.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cmath>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/ComponentRegistry.h"

namespace Engine {
namespace {

using Json = rapidjson::Value;

// Deeper object trees are refused instead of recursing without bound.
constexpr int kMaxDepth = 64;
// Limits the recursion in ToFieldValue. A field's own value is depth 0, so a number inside 16
// arrays is accepted and one inside 17 is refused.
constexpr int kMaxValueDepth = 16;

// Owns only the error prefix. The component belongs to its object in the scene, and `fields`
// points into the parsed document, which must stay unmodified until ApplyFields has run.
struct PendingFields {
    Component* component;
    const ComponentTypeInfo* type;
    const Json* fields;
    std::string where;
};

// Lets field assignment turn a path into an object of the scene being built. It searches from the
// roots and finds inactive objects too.
class Resolver final : public FieldResolver {
public:
    explicit Resolver(const Scene& scene) : m_Scene(scene) {}
    SceneObject* FindObject(std::string_view path) const override { return m_Scene.Find(path); }

private:
    const Scene& m_Scene;
};

// Copies a JSON value into the form the registered fields read. False means only that it is nested
// too deeply. An object keeps just its kind; its members are not copied.
bool ToFieldValue(const Json& json, FieldValue& out, int depth) {
    using K = FieldValue::Kind;
    if (depth > kMaxValueDepth) return false;
    if (json.IsNull()) {
        out.kind = K::Null;
    } else if (json.IsBool()) {
        out.kind = K::Bool;
        out.boolean = json.GetBool();
    } else if (json.IsNumber()) {
        out.kind = K::Number;
        // Every number gets the double; whole numbers in int64 range also keep the exact integer,
        // since a double rounds some beyond 2^53. So 5 sets both, while 5.0 sets only `number`.
        out.number = json.GetDouble();
        if (json.IsInt64()) {
            out.isInteger = true;
            out.integer = json.GetInt64();
        }
    } else if (json.IsString()) {
        out.kind = K::String;
        // The explicit length keeps text with an embedded zero character whole.
        out.text.assign(json.GetString(), json.GetStringLength());
    } else if (json.IsArray()) {
        out.kind = K::Array;
        for (const Json& item : json.GetArray()) {
            FieldValue value;
            if (!ToFieldValue(item, value, depth + 1)) return false;
            out.items.push_back(std::move(value));
        }
    } else {
        out.kind = K::Object;
    }
    return true;
}

class Builder {
public:
    explicit Builder(Scene& scene) : m_Scene(scene) {}

    // Roots are depth 0 and the limit itself is allowed. The depth is checked before the items, so
    // even an empty "children" array on an object at depth 64 is refused.
    bool Objects(const Json& list, SceneObject* parent, int depth) {
        if (!list.IsArray()) return Fail(Where(parent) + "\"objects\" and \"children\" must be arrays");
        if (depth > kMaxDepth) return Fail(Where(parent) + "objects nested too deeply");
        for (const Json& item : list.GetArray()) {
            if (!Object(item, parent, depth)) return false;
        }
        return true;
    }

    // Must run after Objects has finished the whole tree. Fields are set in document order, so if
    // a name is repeated in one component, the later value is assigned last.
    bool ApplyFields() {
        Resolver resolver(m_Scene);
        for (const PendingFields& pending : m_Fields) {
            for (auto it = pending.fields->MemberBegin(); it != pending.fields->MemberEnd(); ++it) {
                const std::string name(it->name.GetString(), it->name.GetStringLength());
                const FieldInfo* field = pending.type->FindField(name);
                if (!field) return Fail(pending.where + "unknown field '" + name + "'");
                FieldValue value;
                if (!ToFieldValue(it->value, value, 0))
                    return Fail(pending.where + "field '" + name + "' nested too deeply");
                // `assign` reports failure as text; an empty string means the field was set.
                const std::string error = field->assign(*pending.component, value, resolver);
                if (!error.empty()) return Fail(pending.where + "field '" + name + "' " + error);
            }
        }
        return true;
    }

    const std::string& Error() const { return m_Error; }

private:
    bool Fail(std::string error) {
        m_Error = std::move(error);
        return false;
    }

    // Error prefix naming the object, such as "object 'Canvas/Bar': ". Null stands for the top
    // level and gives no prefix.
    static std::string Where(const SceneObject* object) {
        return object ? "object '" + object->Path() + "': " : std::string();
    }

    // Only the name is required, and it is read first because later errors use the object's path.
    // The scene owns the object as soon as it is created, so returning early leaks nothing.
    bool Object(const Json& json, SceneObject* parent, int depth) {
        if (!json.IsObject()) return Fail(Where(parent) + "an object must be a JSON object");
        auto name = json.FindMember("name");
        if (name == json.MemberEnd() || !name->value.IsString())
            return Fail(Where(parent) + "an object needs a \"name\" text");
        SceneObject* object =
            m_Scene.CreateObject(std::string(name->value.GetString(), name->value.GetStringLength()), parent);
        if (auto active = json.FindMember("active"); active != json.MemberEnd()) {
            if (!active->value.IsBool()) return Fail(Where(object) + "\"active\" must be true or false");
            object->SetActive(active->value.GetBool());
        }
        if (auto scale = json.FindMember("scale"); scale != json.MemberEnd()) {
            FieldValue value;
            float v[3];
            // The order matters: ReadNumbers sees only a converted value, and `v` is used only
            // when it returned no error.
            if (!ToFieldValue(scale->value, value, 0) || !Detail::ReadNumbers(value, v, 3).empty()) {
                return Fail(Where(object) + "\"scale\" must be an array of 3 numbers");
            }
            object->SetLocalScale({v[0], v[1], v[2]});
        }
        if (auto components = json.FindMember("components"); components != json.MemberEnd()) {
            if (!components->value.IsArray()) return Fail(Where(object) + "\"components\" must be an array");
            for (const Json& entry : components->value.GetArray()) {
                if (!Component(entry, object)) return false;
            }
        }
        if (auto children = json.FindMember("children"); children != json.MemberEnd()) {
            if (!Objects(children->value, object, depth + 1)) return false;
        }
        return true;
    }

    // Creates the component from its registered type and attaches it at once, but only queues its
    // fields. "enabled" is therefore applied before any field is set.
    bool Component(const Json& json, SceneObject* object) {
        if (!json.IsObject()) return Fail(Where(object) + "a component must be a JSON object");
        auto type = json.FindMember("type");
        if (type == json.MemberEnd() || !type->value.IsString())
            return Fail(Where(object) + "a component needs a \"type\" text");
        const std::string typeName(type->value.GetString(), type->value.GetStringLength());
        const ComponentTypeInfo* info = ComponentRegistry::Find(typeName);
        if (!info) return Fail(Where(object) + "unknown component type '" + typeName + "'");
        auto created = info->Create();
        if (!created) return Fail(Where(object) + "component type '" + typeName + "' cannot be created");
        // Qualified because inside Builder the plain name Component means this method. The object
        // takes ownership, and the raw pointer is kept for the queued fields.
        Engine::Component* component = object->AddComponent(std::move(created));
        if (auto enabled = json.FindMember("enabled"); enabled != json.MemberEnd()) {
            if (!enabled->value.IsBool()) return Fail(Where(object) + "\"enabled\" must be true or false");
            component->SetEnabled(enabled->value.GetBool());
        }
        if (auto fields = json.FindMember("fields"); fields != json.MemberEnd()) {
            if (!fields->value.IsObject()) return Fail(Where(object) + "\"fields\" must be an object");
            // References may point at objects described later: set after the tree.
            m_Fields.push_back(
                {component, info, &fields->value, Where(object) + "component '" + typeName + "': "});
        }
        return true;
    }

    Scene& m_Scene;
    std::vector<PendingFields> m_Fields;
    std::string m_Error;
};

}  // namespace

namespace SceneDescription {

// The iterative flag keeps the JSON parser from recursing on deeply nested input, and the encoding
// flag makes malformed UTF-8 a parse error. The length is passed along, so the text needs no
// terminating zero.
SceneLoadResult Parse(std::string_view json) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(json.data(),
                                                                                           json.size());
    if (document.HasParseError()) {
        return {nullptr, "Scene description is not valid JSON (offset " +
                             std::to_string(document.GetErrorOffset()) +
                             "): " + rapidjson::GetParseError_En(document.GetParseError())};
    }
    if (!document.IsObject()) return {nullptr, "Scene description must be a JSON object."};
    // Stays empty when the description has no "name", which is not an error.
    std::string name;
    if (auto member = document.FindMember("name"); member != document.MemberEnd()) {
        if (!member->value.IsString()) return {nullptr, "Scene \"name\" must be a text."};
        name.assign(member->value.GetString(), member->value.GetStringLength());
    }
    // Declared after the document and before the builder, so on every return the builder, with its
    // pointers into both, goes first.
    auto scene = std::make_unique<Scene>(name);
    Builder builder(*scene);
    if (auto objects = document.FindMember("objects"); objects != document.MemberEnd()) {
        if (!builder.Objects(objects->value, nullptr, 0))
            return {nullptr, "Scene '" + name + "': " + builder.Error()};
    }
    if (!builder.ApplyFields()) return {nullptr, "Scene '" + name + "': " + builder.Error()};
    return {std::move(scene), {}};
}

}  // namespace SceneDescription
}  // namespace Engine
