#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "base/ByteStream.h"
#include "framework/core/KorvaneException.h"
#include "framework/core/Utility.h"

namespace Korvane {

// Frames a versioned file: a 3-byte kind header, a version byte and a body
// that the callback registered for that version writes or reads. The byte
// stream is closed when an operation returns, whatever happened.
template <class T>
class KorvaneSerializer {
public:
    using SerializeCallback = std::function<bool(Engine::IO::BinaryWriter& writer, const T& value)>;
    using DeserializeCallback = std::function<T(Engine::IO::BinaryReader& reader)>;
    using TryGetValueCallback =
        std::function<bool(Engine::IO::BinaryReader& reader, std::string_view key, std::any& value)>;

    virtual ~KorvaneSerializer() = default;

    virtual const std::array<uint8_t, 3>& GetHeader() const = 0;

    void RegisterSerializeCallback(uint8_t version, SerializeCallback callback) {
        if (!callback) throw KorvaneException("Serialize callback is invalid.");
        m_SerializeCallbacks[version] = std::move(callback);
        if (version > m_LatestSerializeCallbackVersion) m_LatestSerializeCallbackVersion = version;
    }

    void RegisterDeserializeCallback(uint8_t version, DeserializeCallback callback) {
        if (!callback) throw KorvaneException("Deserialize callback is invalid.");
        m_DeserializeCallbacks[version] = std::move(callback);
    }

    void RegisterTryGetValueCallback(uint8_t version, TryGetValueCallback callback) {
        if (!callback) throw KorvaneException("Try get value callback is invalid.");
        m_TryGetValueCallbacks[version] = std::move(callback);
    }

    // Writes with the latest registered writer version.
    bool Serialize(Engine::IO::Stream& stream, const T& value) {
        if (m_SerializeCallbacks.empty()) throw KorvaneException("No serialize callback registered.");
        return Serialize(stream, value, m_LatestSerializeCallbackVersion);
    }

    bool Serialize(Engine::IO::Stream& stream, const T& value, uint8_t version) {
        Engine::IO::BinaryWriter writer(stream);
        for (const uint8_t b : GetHeader()) writer.Write(b);
        writer.Write(version);
        const auto callback = m_SerializeCallbacks.find(version);
        if (callback == m_SerializeCallbacks.end()) {
            throw KorvaneException(
                Utility::Text::Format("Serialize callback '{0}' is not exist.", int{version}));
        }
        const bool result = callback->second(writer, value);
        writer.Close();  // reports a failed flush; the destructor could not
        return result;
    }

    T Deserialize(Engine::IO::Stream& stream) {
        Engine::IO::BinaryReader reader(stream);
        for (const uint8_t b : GetHeader()) {
            if (reader.ReadByte() != b) throw KorvaneException("Header is invalid.");
        }
        const uint8_t version = reader.ReadByte();
        const auto callback = m_DeserializeCallbacks.find(version);
        if (callback == m_DeserializeCallbacks.end()) {
            throw KorvaneException(
                Utility::Text::Format("Deserialize callback '{0}' is not exist.", int{version}));
        }
        return callback->second(reader);
    }

    // Reads one named value; false (and no value) for another kind of file or
    // a version without a single-value reader.
    [[nodiscard]] bool TryGetValue(Engine::IO::Stream& stream, std::string_view key, std::any& value) {
        value.reset();
        Engine::IO::BinaryReader reader(stream);
        for (const uint8_t b : GetHeader()) {
            if (reader.ReadByte() != b) return false;
        }
        const uint8_t version = reader.ReadByte();
        const auto callback = m_TryGetValueCallbacks.find(version);
        if (callback == m_TryGetValueCallbacks.end()) return false;
        return callback->second(reader, key, value);
    }

protected:
    KorvaneSerializer() = default;

private:
    std::map<uint8_t, SerializeCallback> m_SerializeCallbacks;
    std::map<uint8_t, DeserializeCallback> m_DeserializeCallbacks;
    std::map<uint8_t, TryGetValueCallback> m_TryGetValueCallbacks;
    uint8_t m_LatestSerializeCallbackVersion = 0;
};

}  // namespace Korvane
