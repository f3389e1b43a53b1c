/*
 * Drives the progress bar, its number label and the message box of a loading screen. Progress has
 * two sources: Update simulates it while sliderOpen is set, and the two OnUPdateSlider overloads
 * show real values and switch the simulation off first. Init has to run before the box is used,
 * since it hides the box and connects its buttons to OnConfirm and OnCancel. ShowMsgUI stores one
 * action per button and hides the bar; a click brings the bar back and runs the stored action.
 * Scene elements that are not assigned are skipped.
 */
#include "launcher/MainLoading.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "platform/engine/Application.h"

namespace {

// ⌊value⌋ as decimal text; not-a-number counts as 0, out-of-range values
// stop at the 32-bit limits instead of overflowing.
std::string Percent(float value) {
    const float floored = std::floor(value);
    int32_t whole = 0;
    // As a float, INT32_MAX rounds up to 2147483648, which no int32_t holds, so the test has to be
    // >=. Not-a-number fails both comparisons and so gets to the isnan test.
    if (floored >= static_cast<float>(INT32_MAX)) {
        whole = INT32_MAX;
    } else if (floored <= static_cast<float>(INT32_MIN)) {
        whole = INT32_MIN;
    } else if (!std::isnan(floored)) {
        whole = static_cast<int32_t>(floored);
    }
    return std::to_string(whole) + "%";
}

// Expects at least 1024 bytes; the callers print smaller counts themselves. The unit is picked
// before rounding, so 1048575 bytes is shown as 1024.00K and not as 1.00M.
std::string Scaled(int64_t bytes, const char* const units[4]) {
    constexpr double kilo = 1024.0;
    int k = 4;
    if (bytes < 1024LL * 1024) {
        k = 1;
    } else if (bytes < 1024LL * 1024 * 1024) {
        k = 2;
    } else if (bytes < 1024LL * 1024 * 1024 * 1024) {
        k = 3;
    }
    const double value = static_cast<double>(bytes) / std::pow(kilo, k);
    // Two decimals rounded half away from zero, as numbers are shown to
    // people (1152 bytes is 1.13K); the quotient of a power of two is exact,
    // so the half is a true one.
    const double hundredths = std::floor(value * 100.0 + 0.5);
    // Large enough for every input: the greatest int64_t gives 8388608.00 in the last unit, so
    // to_chars cannot run out of room.
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof(buffer), hundredths / 100.0, std::chars_format::fixed, 2);
    (void)error;
    return std::string(buffer, end) + units[k - 1];
}

}  // namespace

void MainLoading::Update() {
    const float now = Engine::Time::SinceStart();
    if (now - m_LastTipTime > static_cast<float>(TipMsgCD)) {
        m_LastTipTime = now;
        m_TipFlag = true;
    }
    if (now - m_LastBgChangeTime > static_cast<float>(TipMsgCD)) m_LastBgChangeTime = now;

    if (!sliderOpen) return;
    if (now - m_SimulationStart < 0.2f) return;
    if (now - LastCheckTime > CheckTime) {
        if (IsEnd) {
            speed = MaxSpeed;
        } else {
            LastCheckTime = now;
            // Half-second steps at speeds 0.5, 0.25 and 0.125 add 0.25, 0.125 and 0.0625 to the
            // bar. The lower limit keeps it creeping on when the real end is late.
            speed = std::max(speed * 0.5f, 0.01f);
        }
    }
    if (IsEnd) speed = MaxSpeed;
    slider_V += speed * Engine::Time::DeltaTime();
    SetBarValue(slider_V);
    // slider_V keeps growing after the bar is full, so the label is held at 100%.
    SetNumber(Percent(std::clamp(slider_V, 0.0f, 1.0f) * 100.0f));
}

void MainLoading::Init() {
    defaultBgImage = defaultBg ? defaultBg->GetComponent<Engine::Image>() : nullptr;
    SetBarValue(0);
    if (m_pJumpVideo) m_pJumpVideo->SetActive(false);
    Engine::SceneObject* parent = Owner().Parent();
    UIFrom = parent ? &Engine::RectOf(*parent) : nullptr;
    if (MsgUI) {
        // The box is hidden by scale while its object stays active; ShowMsgUI, the button handlers
        // and IsMsgUIShown all go by the scale.
        MsgUI->SetLocalScale(Engine::Vector3::Zero());
        MsgUI->SetActive(true);
    }
    if (CancelBut) CancelBut->OnClick().AddListener([this] { OnCancel(); });
    if (ConfirmBut) ConfirmBut->OnClick().AddListener([this] { OnConfirm(); });
}

void MainLoading::ShowMsgUI(const std::string& sMsg, Action ConfirmCallBack, const std::string& ConfirmStr,
                            Action CancelCallBack, const std::string& CancelStr) {
    SetCaption(CancelBut, CancelStr);
    SetCaption(ConfirmBut, ConfirmStr);
    ShowMsgUI(sMsg, std::move(ConfirmCallBack), std::move(CancelCallBack));
    // Comes last, when the new captions are set and the box has its full scale, so that the layout
    // is computed from what is shown.
    RebuildBackground(CancelBut);
    RebuildBackground(ConfirmBut);
}

// Leaves the captions as they are. There is one action per button, so a second call replaces those
// of a box that is still open.
void MainLoading::ShowMsgUI(const std::string& sMsg, Action ConfirmCallBack, Action CancelCallBack) {
    SetSliderState(false);
    if (MsgUIText) MsgUIText->SetText(sMsg);
    m_pConfirmCallBack = std::move(ConfirmCallBack);
    m_pCancelCallBack = std::move(CancelCallBack);
    if (MsgUI) MsgUI->SetLocalScale(Engine::Vector3::One());
}

void MainLoading::OnCancel() {
    SetSliderState(true);
    // A copy: the action may open a new box and so replace the stored one.
    if (Action action = m_pCancelCallBack) action();
    if (MsgUI) MsgUI->SetLocalScale(Engine::Vector3::Zero());
}

void MainLoading::OnConfirm() {
    SetSliderState(true);
    Action action = m_pConfirmCallBack;
    if (!action) return;
    action();
    if (MsgUI) MsgUI->SetLocalScale(Engine::Vector3::Zero());
}

bool MainLoading::IsMsgUIShown() const {
    // An exact comparison is enough, because this class sets the scale to zero or one and nothing
    // in between.
    return MsgUI && MsgUI->LocalScale() == Engine::Vector3::One();
}

void MainLoading::OnUPdateSlider(int64_t currentTotalUpdateLength, int64_t UpdateAllData) {
    // The test matters: SetsliderOpen zeroes the bar when the simulation is already off, which
    // would make it flicker on each progress report.
    if (sliderOpen) SetsliderOpen(false);
    // Nothing to transfer shows no progress rather than dividing by zero.
    const float ratio =
        UpdateAllData == 0 ? 0.0f
                           : static_cast<float>(currentTotalUpdateLength) / static_cast<float>(UpdateAllData);
    SetBarValue(ratio);
    if (ratio >= 1) IsEnd = true;
    const float now = Engine::Time::SinceStart();
    if (now - LastTime > 1) {
        LastTime = now;
        // The bytes since the last sample, taken a little over a second ago, stand for the speed;
        // between samples the old text is shown. With 524288 of 2097152 bytes done and a last
        // sample of 0 the label reads "512.00K/2.00M 512.00kb/s".
        OldStrSpeed = Byte_Conversion_Speed(currentTotalUpdateLength - OldcurrentTotalUpdateLength);
        OldcurrentTotalUpdateLength = currentTotalUpdateLength;
    }
    SetNumber(Byte_Conversion(currentTotalUpdateLength) + "/" + Byte_Conversion(UpdateAllData) + " " +
              OldStrSpeed);
    if (DefaultBgLoading) DefaultBgLoading->SetActive(false);
}

void MainLoading::OnUPdateSlider(float val) {
    if (DefaultBgLoading && DefaultBgLoading->ActiveSelf()) DefaultBgLoading->SetActive(false);
    if (sliderOpen) SetsliderOpen(false);
    SetBarValue(val);
    // A negative value means progress without a known amount: a full bar, no number, and IsEnd
    // left alone.
    if (val < 0) {
        SetNumber("");
        SetBarValue(1);
        return;
    }
    if (val >= 1) IsEnd = true;
    SetNumber(Percent(val * 100.0f));
}

void MainLoading::SetSliderState(bool State) {
    if (m_Slider) m_Slider->Owner().SetActive(State);
    if (LoadingNumText) LoadingNumText->Owner().SetActive(State);
}

void MainLoading::OnSetText(const std::string& txt) {
    if (m_Text) m_Text->SetText(txt);
}

void MainLoading::OnSetLoadingTestText(const std::string&) {
    if (LoadingTestText) LoadingTestText->SetText("");
}

void MainLoading::ShowGameVersion() {
    if (GameVersionText) GameVersionText->SetText("");
}

void MainLoading::ShowTipMsg() {
    m_TipFlag = true;
    m_LastTipTime = Engine::Time::SinceStart();
}

void MainLoading::SetDefaultBgRectState(bool state) {
    if (DefaultBgLoading) DefaultBgLoading->SetActive(state);
}

void MainLoading::SetDefaultBgState(bool state) {
    if (defaultBgImage) defaultBgImage->SetEnabled(state);
}

void MainLoading::Show_GameAnnouncement() {
    if (GameAnnouncement) GameAnnouncement->SetActive(false);
    SetDefaultBgState(true);
}

void MainLoading::SetJumpVideoState(bool state) {
    if (m_pJumpVideo) m_pJumpVideo->SetActive(state);
}

void MainLoading::OnSliderEnd() {
    IsEnd = true;
}

void MainLoading::SetsliderOpen(bool state) {
    if (!sliderOpen) SetBarValue(0);
    sliderOpen = state;
}

bool MainLoading::IsOpen() const {
    return Owner().ActiveSelf();
}

void MainLoading::CheckBG() {}

void MainLoading::RectAdaptX(Engine::UiRect* rect) {
    if (!rect) return;
    // Both sides follow the screen width alone, which keeps the shape: a width of 960 halves 1728
    // by 972 to 864 by 486.
    const float scale = static_cast<float>(Engine::Screen::Width()) / 1920.0f;
    rect->SetSize({DefaultWidth * scale, DefaultHeight * scale});
}

void MainLoading::ZoomImage(Engine::Image* image, float destHeight, float destWidth) {
    if (!image) return;
    image->SetNativeSize();
    const Engine::Vector2 size = image->Size();
    const float w = size.x;
    const float h = size.y;
    // Images are only ever shrunk; one that fits keeps its native size.
    if (!(h > destHeight || w > destWidth)) return;
    // Compares the two shapes without dividing. A 2000 by 1000 image for height 500 and width 800
    // gives 1000000 > 800000, so the width is the limit and the result is 800 by 400.
    if (w * destHeight > h * destWidth) {
        if (w != 0) image->SetSize({destWidth, h * destWidth / w});
    } else if (h != 0) {
        image->SetSize({w * destHeight / h, destHeight});
    }
}

std::string MainLoading::Byte_Conversion(int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + "B";
    static const char* const units[4] = {"K", "M", "G", "T"};
    return Scaled(bytes, units);
}

std::string MainLoading::Byte_Conversion_Speed(int64_t bytes) {
    // The count drops when a new transfer starts from a lower total; that sample is shown as no
    // speed.
    if (bytes < 0) return "0b/s";
    if (bytes < 1024) return std::to_string(bytes) + "b/s";
    static const char* const units[4] = {"kb/s", "M/s", "G/s", "T/s"};
    return Scaled(bytes, units);
}

void MainLoading::SetBarValue(float value) {
    if (m_Slider) m_Slider->SetValue(value);
}

void MainLoading::SetNumber(const std::string& text) {
    if (LoadingNumText) LoadingNumText->SetText(text);
}

void MainLoading::SetCaption(Engine::Button* button, const std::string& caption) {
    if (!button) return;
    // The scene has to keep the label under this path below the button; with another name the
    // caption silently stays as it was.
    if (Engine::SceneObject* txt = button->Owner().Find("Bg/Txt")) {
        if (auto* label = txt->GetComponent<Engine::Label>()) label->SetText(caption);
    }
}

void MainLoading::RebuildBackground(Engine::Button* button) {
    if (!button) return;
    if (Engine::SceneObject* bg = button->Owner().Find("Bg")) Engine::Layout::RebuildNow(Engine::RectOf(*bg));
}
