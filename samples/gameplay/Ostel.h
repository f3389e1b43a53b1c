#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/core/KorvaneEventArgs.h"
#include "framework/data/DataTable.h"
#include "platform/engine/Component.h"
#include "platform/ui/Ui.h"

// The gameplay code of the main scene "Ostel": an inn whose rooms come from a
// data table, its texts from a dictionary and its settings from a
// configuration, all loaded through the framework kit from "ResPackage".
namespace Ostel {

// A row of the room table, text form "id<TAB>name<TAB>beds".
class RoomRow final : public Korvane::DataTable::IDataRow {
    KORVANE_CLASS(RoomRow)
public:
    int32_t Id() const override { return m_Id; }
    const std::string& Name() const { return m_Name; }
    int32_t Beds() const { return m_Beds; }
    bool ParseDataRow(const Korvane::KorvaneDataSegment& dataRowSegment,
                      const std::any& dataTableUserData) override;

private:
    int32_t m_Id = 0;
    std::string m_Name;
    int32_t m_Beds = 0;
};

// Loads the three data files when the scene starts and shows the inn's title
// and a line per room (as many as the configuration says) on two labels.
class GameMain final : public Engine::Component {
public:
    // Settings: the labels, and the asset names (locations in the package).
    Engine::Ref<Engine::Label> TitleText;
    Engine::Ref<Engine::Label> LinesText;
    std::string ConfigAsset = "Assets/ResPackage/OstelConfig.txt";
    std::string DictionaryAsset = "Assets/ResPackage/OstelTexts.txt";
    std::string RoomTableAsset = "Assets/ResPackage/Rooms.txt";

    // The running game, or null; what the console commands read.
    static GameMain* Active() { return s_Active; }
    bool Ready() const { return m_Pending == 0 && m_Failures.empty(); }
    const std::vector<std::string>& Failures() const { return m_Failures; }

    // The dictionary's text of `key`, formatted with `args`.
    std::string Say(const std::string& key, const std::vector<std::string>& args) const;
    // The shown text of one room; empty for an unknown id.
    std::string RoomLine(int32_t id) const;
    std::vector<int32_t> RoomIds() const;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void StartLoads();
    void Finished(const std::string& what, const std::string& error);
    void Show();

    static inline GameMain* s_Active = nullptr;
    bool m_Started = false;
    int m_Pending = 0;
    std::vector<std::string> m_Failures;
    // False once destroyed; shared with the handlers on the kit's events.
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};

// Registers the game's console commands when it wakes.
class ConsoleCommands final : public Engine::Component {
public:
    void Awake() override;
};

}  // namespace Ostel
