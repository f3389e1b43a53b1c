/*
 * Loads the inn's configuration, texts and room table, then fills two labels with the result or
 * with the list of failures. The first Update calls StartLoads, each load reports to Finished by
 * an event or an exception, and the last report calls Show. Say, RoomIds and RoomLine look up the
 * framework's modules at each call and keep no copy of the data, so Show and the console commands
 * read the same source.
 */
#include <charconv>

#include "framework/core/KorvaneEntry.h"
#include "framework/core/KorvaneLog.h"
#include "framework/data/IConfigManager.h"
#include "framework/data/IDataTableManager.h"
#include "framework/data/ILocalizationManager.h"
#include "platform/kit/ConfigComponent.h"
#include "platform/kit/DataTableComponent.h"
#include "platform/kit/LocalizationComponent.h"
#include "samples/gameplay/Ostel.h"

namespace Ostel {

KORVANE_DEFINE_CLASS(RoomRow, "Ostel.RoomRow", Korvane::DataTable::IDataRow)

namespace {

// Accepts only text that is a number from end to end: "12" and "-3" pass, while "", " 12", "+5",
// "12x" and numbers too large for int32_t fail. `value` may have been changed even when the result
// is false, as with "12x".
bool ReadInt(std::string_view text, int32_t& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

// For "7<TAB>Blue Room<TAB>2" the tabs are at 1 and 11: the id is "7", the name is the 9
// characters from 2, and the beds are "2". The name may be empty. A further tab ends up in the
// beds text, which then is no number, so the row is refused.
bool RoomRow::ParseDataRow(const Korvane::KorvaneDataSegment& dataRowSegment, const std::any&) {
    if (!dataRowSegment.IsText()) return false;
    const std::string_view line = dataRowSegment.TextView();
    const size_t first = line.find('\t');
    // A missing first tab is carried over as npos, so the one test below covers both tabs.
    const size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
    if (second == std::string_view::npos) return false;
    if (!ReadInt(line.substr(0, first), m_Id) || !ReadInt(line.substr(second + 1), m_Beds)) return false;
    m_Name = std::string(line.substr(first + 1, second - first - 1));
    return true;
}

void GameMain::Start() {
    s_Active = this;
    Korvane::KorvaneLog::Info("Ostel starts");
}

// The loads begin on the first frame, once the kit's components have started
// (they hand their modules the resource manager and the helpers).
void GameMain::Update() {
    if (m_Started) return;
    m_Started = true;
    StartLoads();
}

void GameMain::OnDestroy() {
    *m_Alive = false;
    // Another instance may have started since; its pointer must stay.
    if (s_Active == this) s_Active = nullptr;
}

void GameMain::StartLoads() {
    auto* config = Kit::KitComponent::Find<Kit::ConfigComponent>();
    auto* localization = Kit::KitComponent::Find<Kit::LocalizationComponent>();
    auto* dataTables = Kit::KitComponent::Find<Kit::DataTableComponent>();
    if (!config || !localization || !dataTables) {
        Korvane::KorvaneLog::Error("Ostel needs the kit's config, localization and data table components");
        // m_Pending is still 0 here, so this entry is what makes Ready() false.
        m_Failures.emplace_back("kit components missing");
        Show();
        return;
    }
    // The kit's components may go before or after this one when the scene
    // ends: the handlers stay with them and do nothing once this one is gone.
    const auto succeeded = [this, alive = m_Alive](Korvane::Object*, const Kit::DataLoadSuccess& e) {
        // The lambda holds its own share of the flag, so the flag can be read after this component
        // is gone. `this` may be touched only behind that test.
        if (*alive) Finished(e.name, {});
    };
    const auto failed = [this, alive = m_Alive](Korvane::Object*, const Kit::DataLoadFailure& e) {
        if (*alive) Finished(e.name, e.errorMessage);
    };
    // Subscribed before the first load starts, so that no result can be missed.
    for (auto* events : {&config->LoadSuccess, &localization->LoadSuccess, &dataTables->LoadSuccess})
        events->Subscribe(succeeded);
    for (auto* events : {&config->LoadFailure, &localization->LoadFailure, &dataTables->LoadFailure})
        events->Subscribe(failed);

    // The full count is set before the first load. Counting up load by load would let an early
    // failure bring it to 0 and call Show while the others had not begun.
    m_Pending = 3;
    // A missing asset is refused at once, by an exception.
    const auto load = [this](const char* what, const std::function<void()>& start) {
        try {
            start();
        } catch (const std::exception& error) {
            // An exception counts as that load's result, so the remaining loads still start and
            // the count still reaches 0.
            Finished(what, error.what());
        }
    };
    load("Settings", [&] { config->LoadConfig("Settings", ConfigAsset); });
    load("Texts", [&] { localization->LoadDictionary("Texts", DictionaryAsset); });
    load("Rooms", [&] { dataTables->LoadDataTable<RoomRow>("Rooms", RoomTableAsset); });
}

void GameMain::Finished(const std::string& what, const std::string& error) {
    // Reports after the last expected one are ignored; they would take the count below 0 and Show
    // would not be reached that way again.
    if (m_Pending == 0) return;
    if (error.empty()) {
        Korvane::KorvaneLog::Info("Ostel loaded {0}", what);
    } else {
        Korvane::KorvaneLog::Error("Ostel could not load {0}: {1}", what, error);
        m_Failures.push_back(what + ": " + error);
    }
    // Failures count down too: 3, 2, 1, 0, and only the last report shows anything.
    if (--m_Pending == 0) Show();
}

// All arguments go in as text, numbers included, in the order the dictionary entry expects them.
std::string GameMain::Say(const std::string& key, const std::vector<std::string>& args) const {
    auto* dictionary = Korvane::KorvaneEntry::GetModule<Korvane::Localization::ILocalizationManager>();
    std::vector<Korvane::FormatArg> formatArgs(args.begin(), args.end());
    return dictionary->GetString(key, Korvane::FormatArgs(formatArgs));
}

std::vector<int32_t> GameMain::RoomIds() const {
    std::vector<int32_t> ids;
    auto* tables = Korvane::KorvaneEntry::GetModule<Korvane::DataTable::IDataTableManager>();
    if (auto rooms = tables->GetDataTable<RoomRow>()) {
        for (const auto& room : rooms->GetAllDataRows()) ids.push_back(room->Id());
    }
    return ids;
}

std::string GameMain::RoomLine(int32_t id) const {
    auto* tables = Korvane::KorvaneEntry::GetModule<Korvane::DataTable::IDataTableManager>();
    auto rooms = tables->GetDataTable<RoomRow>();
    // A missing table and an unknown id both end in a null room and an empty line.
    auto room = rooms ? rooms->GetDataRow(id) : nullptr;
    if (!room) return {};
    return Say("Ostel.Room", {std::to_string(room->Id()), room->Name(), std::to_string(room->Beds())});
}

void GameMain::Show() {
    if (!m_Failures.empty()) {
        // A fixed title, because the dictionary may be the very thing that failed to load.
        if (TitleText) TitleText->SetText("Ostel");
        std::string lines;
        for (const auto& failure : m_Failures) lines += (lines.empty() ? "" : "\n") + failure;
        if (LinesText) LinesText->SetText(lines);
        return;
    }
    auto* config = Korvane::KorvaneEntry::GetModule<Korvane::Config::IConfigManager>();
    const std::string season = config->GetString("Ostel.Season", "").value_or("");
    const int32_t day = config->GetInt("Ostel.Day", 1);
    const int32_t shown = config->GetInt("Ostel.ShownRooms", 3);

    if (TitleText) TitleText->SetText(Say("Ostel.Title", {}));
    std::string lines = Say("Ostel.Season", {season, std::to_string(day)});
    int32_t count = 0;
    for (int32_t id : RoomIds()) {
        // With 5 rooms and a limit of 3, the fourth round compares 3 with 3 and stops, leaving
        // `count` at 4. That is why the log line below takes the smaller of `count` and `shown`.
        if (count++ >= shown) break;
        lines += "\n" + RoomLine(id);
    }
    if (LinesText) LinesText->SetText(lines);
    Korvane::KorvaneLog::Info("Ostel shows {0} of {1} rooms", std::min<int32_t>(count, shown),
                              static_cast<int32_t>(RoomIds().size()));
}

}  // namespace Ostel
