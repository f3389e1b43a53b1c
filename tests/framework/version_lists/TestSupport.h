#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/ByteStream.h"
#include "framework/core/KorvaneException.h"

namespace VersionListsTest {

using Bytes = std::vector<uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Little-endian, as the files hold fixed-width numbers.
inline Bytes Int32(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// The message of the KorvaneException that f throws.
inline std::string KorvaneMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const Korvane::KorvaneException& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return std::string("<other exception> ") + e.what();
    }
    return "<no exception>";
}

// Bytes written through a writer over a memory stream.
inline Bytes Written(const std::function<void(Engine::IO::BinaryWriter&)>& write) {
    Engine::IO::MemoryStream stream;
    {
        Engine::IO::BinaryWriter writer(stream);
        write(writer);
    }
    return stream.ToArray();
}

}  // namespace VersionListsTest
