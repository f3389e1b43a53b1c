#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "framework/core/ReferencePool.h"

namespace Korvane {

enum class TaskStatus : uint8_t { Todo = 0, Doing = 1, Done = 2 };
enum class StartTaskStatus : uint8_t { Done = 0, CanResume = 1, HasToWait = 2, UnknownError = 3 };

// Poolable base of the kit's tasks.
class TaskBase : public IReference {
    KORVANE_INTERFACE(TaskBase)
public:
    static constexpr int32_t DefaultPriority = 0;

    int32_t SerialId() const noexcept { return m_SerialId; }
    int32_t Priority() const noexcept { return m_Priority; }
    bool Done() const noexcept { return m_Done; }
    void Done(bool done) noexcept { m_Done = done; }

    // Framework-internal: set by the task pool when it takes the task.
    void Initialize(int32_t serialId, int32_t priority) noexcept {
        m_SerialId = serialId;
        m_Priority = priority;
        m_Done = false;
    }

    void Clear() override {
        m_SerialId = 0;
        m_Priority = 0;
        m_Done = false;
    }
    // No text unless a derived task provides one.
    virtual std::optional<std::string> Description() const { return std::nullopt; }

protected:
    TaskBase() = default;

private:
    int32_t m_SerialId = 0;
    int32_t m_Priority = 0;
    bool m_Done = false;
};

class TaskInfo {
public:
    TaskInfo(int32_t serialId, int32_t priority, TaskStatus status, std::optional<std::string> description)
        : m_SerialId(serialId),
          m_Priority(priority),
          m_Status(status),
          m_Description(std::move(description)) {}

    int32_t SerialId() const noexcept { return m_SerialId; }
    int32_t Priority() const noexcept { return m_Priority; }
    TaskStatus Status() const noexcept { return m_Status; }
    const std::optional<std::string>& Description() const noexcept { return m_Description; }

private:
    int32_t m_SerialId;
    int32_t m_Priority;
    TaskStatus m_Status;
    std::optional<std::string> m_Description;
};

}  // namespace Korvane
