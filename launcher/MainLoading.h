/*
 * Declares a loading screen whose progress bar is fed by a simulation or by real transfer numbers.
 * Update advances the simulated value while sliderOpen is set, and either OnUPdateSlider overload
 * ends that. The message box keeps the two actions of its latest ShowMsgUI call until the next
 * call replaces them.
 */
#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/ui/Ui.h"

// The launcher's loading screen: status line, progress bar with its number
// label, and the retry-or-quit message box. Main thread only.
class MainLoading : public Engine::Component {
public:
    using Action = std::function<void()>;

    // Elements assigned in the scene.
    Engine::Ref<Engine::Slider> m_Slider;
    Engine::Ref<Engine::Label> m_Text;
    Engine::Ref<Engine::Label> LoadingNumText;
    Engine::Ref<Engine::SceneObject> MsgUI;
    Engine::Ref<Engine::Label> MsgUIText;
    Engine::Ref<Engine::Button> ConfirmBut;
    Engine::Ref<Engine::Button> CancelBut;
    Engine::Ref<Engine::Label> LoadingTestText;
    Engine::Ref<Engine::Label> GameVersionText;
    Engine::Ref<Engine::SceneObject> defaultBg;
    Engine::Ref<Engine::SceneObject> DefaultBgLoading;
    Engine::Ref<Engine::SceneObject> GameAnnouncement;
    Engine::Ref<Engine::SceneObject> m_pJumpVideo;
    Engine::Ref<Engine::UiRect> UIFrom;
    // Seconds between two tips; the background timer uses it too.
    int32_t TipMsgCD = 5;

    // Simulated progress.
    bool sliderOpen = false;
    // Simulated share of the bar, where 1 is full; it may run past 1.
    float slider_V = 0;
    // Share of the bar per second; Update halves it every CheckTime seconds until IsEnd is set.
    float speed = 0.5f;
    float MaxSpeed = 0.5f;
    float CheckTime = 0.5f;
    float LastCheckTime = 0.5f;
    // Set when real progress reaches 1 or by OnSliderEnd; no method here clears it. It makes the
    // simulation run at MaxSpeed.
    bool IsEnd = false;

    void Update() override;

    void Init();
    void ShowMsgUI(const std::string& sMsg, Action ConfirmCallBack, const std::string& ConfirmStr,
                   Action CancelCallBack, const std::string& CancelStr);
    void ShowMsgUI(const std::string& sMsg, Action ConfirmCallBack, Action CancelCallBack);
    void OnUPdateSlider(int64_t currentTotalUpdateLength, int64_t UpdateAllData);
    // Takes a share from 0 to 1; a negative value shows a full bar without a number.
    void OnUPdateSlider(float val);
    void SetSliderState(bool State);
    void OnSetText(const std::string& txt);
    void OnSetLoadingTestText(const std::string& txt);
    void ShowGameVersion();
    void ShowTipMsg();
    void SetDefaultBgRectState(bool state);
    void SetDefaultBgState(bool state);
    void Show_GameAnnouncement();
    void SetJumpVideoState(bool state);
    void OnSliderEnd();
    void SetsliderOpen(bool state);
    bool IsOpen() const;
    void CheckBG();
    void RectAdaptX(Engine::UiRect* rect);
    // Note the order: height before width.
    void ZoomImage(Engine::Image* image, float destHeight, float destWidth);

    static std::string Byte_Conversion(int64_t bytes);
    static std::string Byte_Conversion_Speed(int64_t bytes);

    // Whether the message box is shown (scale one).
    bool IsMsgUIShown() const;

private:
    void OnConfirm();
    void OnCancel();
    void SetBarValue(float value);
    void SetNumber(const std::string& text);
    static void SetCaption(Engine::Button* button, const std::string& caption);
    static void RebuildBackground(Engine::Button* button);

    float m_SimulationStart = 0;
    // Byte count at the last speed sample; LastTime is when that was taken.
    int64_t OldcurrentTotalUpdateLength = 0;
    float LastTime = 0;
    std::string OldStrSpeed;
    Action m_pConfirmCallBack;
    Action m_pCancelCallBack;
    bool m_TipFlag = true;
    float m_LastTipTime = 0;
    float m_LastBgChangeTime = 0;
    std::vector<std::string> m_TipList{"欢迎进入Veldmark！"};
    std::vector<int32_t> m_TipIndexes;
    // Found by Init on defaultBg and not owned here; null until then.
    Engine::Image* defaultBgImage = nullptr;
    // Size for a screen 1920 wide; RectAdaptX scales it.
    float DefaultWidth = 1728;
    float DefaultHeight = 972;
};
