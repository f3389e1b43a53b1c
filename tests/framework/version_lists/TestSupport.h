#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/ByteStream.h"
#include "framework/core/KorvaneException.h"

namespace VersionListsTest {

using Bytes = std::vector<uint8_t>;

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
