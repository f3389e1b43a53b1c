#pragma once

// Helpers shared by the body readers and writers of both format versions.

#include <algorithm>
#include <type_traits>
#include <vector>

#include "framework/core/KorvaneException.h"
#include "framework/version_lists/BinaryExtension.h"
#include "framework/version_lists/BuiltinVersionListSerializer.h"

namespace Korvane::Resource {

struct VersionListBody {
    using Key = std::array<uint8_t, BuiltinVersionListSerializer::CachedHashBytesLength>;

    template <class List>
    static constexpr bool IsUpdatable = std::is_same_v<List, UpdatableVersionList>;

    static Key& CachedHashBytes() noexcept { return BuiltinVersionListSerializer::s_CachedHashBytes; }

    // Draws the file key into the shared key buffer and writes it.
    static void WriteFileKey(Engine::IO::BinaryWriter& writer) {
        Key& key = CachedHashBytes();
        if (BuiltinVersionListSerializer::s_FixedFileKey) {
            key = *BuiltinVersionListSerializer::s_FixedFileKey;
        } else {
            Utility::Random::GetRandomBytes(MutableBytes(std::span(key)));
        }
        writer.Write(std::span<const uint8_t>(key));
    }

    // Clears the shared key buffer when a writer or reader is done with it,
    // also when it fails.
    struct ClearKeyOnExit {
        ~ClearKeyOnExit() { CachedHashBytes().fill(0); }
    };

    static Key ReadFileKey(Engine::IO::BinaryReader& reader) {
        Key key;
        reader.ReadBytes(key);
        return key;
    }

    static std::optional<std::string> ReadText(Engine::IO::BinaryReader& reader, const Key& key) {
        return BinaryExtension::ReadEncryptedString(reader, ConstBytes(std::span<const uint8_t>(key)));
    }
    static void WriteText(Engine::IO::BinaryWriter& writer, const std::optional<std::string_view>& text,
                          const Key& key) {
        BinaryExtension::WriteEncryptedString(writer, text, ConstBytes(std::span<const uint8_t>(key)));
    }

    // For writers that fill the stream's buffer in place
    // (BinaryWriter::WriteInPlace): each writes at `out` and returns the end.
    static constexpr size_t MaxTextBytes = BinaryExtension::MaxEncryptedStringBytes;
    static uint8_t* WriteText(uint8_t* out, const std::optional<std::string_view>& text, const Key& key) {
        return BinaryExtension::WriteEncryptedString(out, text, ConstBytes(std::span<const uint8_t>(key)));
    }
    static uint8_t* WriteInt32(uint8_t* out, int32_t value) noexcept {
        const auto bits = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i) *out++ = static_cast<uint8_t>(bits >> (8 * i));
        return out;
    }

    // Once the first records of a long section are written, the rest are
    // likely to take about as much each: the stream is told, so that it can
    // make room for them at once rather than grow and move step by step.
    class SizeForecast {
    public:
        SizeForecast(Engine::IO::BinaryWriter& writer, size_t count)
            : m_Stream(writer.BaseStream()),
              m_Count(count),
              m_Start(count > 2 * Sample ? m_Stream.Position() : 0) {}
        // After the record `done` - 1 of the section.
        void After(size_t done) {
            if (done != Sample || m_Count <= 2 * Sample) return;
            const auto written = static_cast<size_t>(std::max<int64_t>(m_Stream.Position() - m_Start, 0));
            const size_t rest = written / done * (m_Count - done);
            m_Stream.ExpectWrites(rest +
                                  rest / 4);  // a margin: falling short would move everything once more
        }

    private:
        static constexpr size_t Sample = 256;
        Engine::IO::Stream& m_Stream;
        size_t m_Count;
        int64_t m_Start;
    };

    [[noreturn]] static void ThrowCountInvalid(int32_t count) {
        throw KorvaneException(Utility::Text::Format("Count '{0}' is invalid.", count));
    }

    [[noreturn]] static void ThrowAssetIndexInvalid(int32_t index) {
        throw KorvaneException(Utility::Text::Format("Asset index '{0}' is invalid.", index));
    }

    static int32_t Count(size_t size) { return static_cast<int32_t>(size); }

    static std::span<const int32_t> Items(IndexView indexes) noexcept { return indexes; }

    // The items of an array that may be missing.
    template <class T>
    static std::span<const T> Items(const SharedArray<T>& array) noexcept {
        return array ? std::span<const T>(*array) : std::span<const T>();
    }

    template <class T>
    static SharedArray<T> Share(std::vector<T>&& items) {
        if (items.empty()) return nullptr;
        return std::make_shared<const std::vector<T>>(std::move(items));
    }
};

}  // namespace Korvane::Resource
