#include "platform/ui/Ui.h"

#include <algorithm>
#include <cmath>

#include "base/Utf8.h"
#include "platform/engine/ComponentRegistry.h"

namespace Engine {
namespace {

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

UiRect& RectOf(SceneObject& object) {
    if (auto* rect = object.GetComponent<UiRect>()) return *rect;
    return *object.AddComponent<UiRect>();
}

float Label::PreferredWidth() const {
    float widest = 0;
    float line = 0;
    for (size_t pos = 0; pos < text.size();) {
        const char32_t c = Engine::Utf8::Decode(text, pos);
        if (c == U'\n') {
            widest = std::max(widest, line);
            line = 0;
            continue;
        }
        line += IsWide(c) ? fontSize : fontSize * 0.5f;
    }
    return std::max(widest, line);
}

float Label::PreferredHeight() const {
    return fontSize * static_cast<float>(1 + std::count(text.begin(), text.end(), '\n'));
}

void Slider::SetValue(float value) {
    m_Value = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

void Image::SetNativeSize() {
    RectOf(Owner()).SetSize(nativeSize);
}

Vector2 Image::Size() {
    return RectOf(Owner()).Size();
}

void Image::SetSize(Vector2 value) {
    RectOf(Owner()).SetSize(value);
}

int ClickEvent::AddListener(std::function<void()> handler) {
    const int id = m_NextId++;
    if (handler) m_Handlers.emplace_back(id, std::move(handler));
    return id;
}

void ClickEvent::RemoveListener(int id) {
    std::erase_if(m_Handlers, [id](const auto& handler) { return handler.first == id; });
}

void ClickEvent::Invoke() const {
    const auto snapshot = m_Handlers;
    for (const auto& [id, handler] : snapshot) handler();
}

bool Button::Click() {
    if (!interactable || !IsActiveAndEnabled()) return false;
    m_OnClick.Invoke();
    return true;
}

void FitToContent::Fit() {
    float width = 0;
    float height = 0;
    SceneObject& owner = Owner();
    for (size_t i = 0; i < owner.ChildCount(); ++i) {
        SceneObject* child = owner.Child(i);
        if (!child->ActiveSelf()) continue;
        if (auto* label = child->GetComponent<Label>()) {
            width = std::max(width, label->PreferredWidth());
            height = std::max(height, label->PreferredHeight());
        }
    }
    RectOf(owner).SetSize({width + 2 * padding.x, height + 2 * padding.y});
}

namespace Layout {
namespace {
void Rebuild(SceneObject& object) {
    for (size_t i = 0; i < object.ChildCount(); ++i) Rebuild(*object.Child(i));
    if (auto* fit = object.GetComponent<FitToContent>()) fit->Fit();
}
}  // namespace

void RebuildNow(UiRect& rect) {
    Rebuild(rect.Owner());
}
}  // namespace Layout

void RegisterUiComponents() {
    RegisterComponent<UiRect>("UiRect").Field("size", &UiRect::size);
    RegisterComponent<Label>("Label").Field("text", &Label::text).Field("fontSize", &Label::fontSize);
    RegisterComponent<Slider>("Slider");
    RegisterComponent<Image>("Image").Field("nativeSize", &Image::nativeSize);
    RegisterComponent<Button>("Button").Field("interactable", &Button::interactable);
    RegisterComponent<FitToContent>("FitToContent").Field("padding", &FitToContent::padding);
}

}  // namespace Engine
