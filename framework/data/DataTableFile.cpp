#include "framework/data/DataTableFile.h"

#include "framework/version_lists/BinaryExtension.h"

namespace Korvane::DataTable::DataTableFile {

const StringTable& EmptyStringArray() {
    static const StringTable empty = std::make_shared<const std::vector<std::string>>();
    return empty;
}

StringTable ReadStringTable(std::span<const uint8_t> bytes) {
    Engine::IO::MemoryStream stream(bytes);
    Engine::IO::BinaryReader reader(stream);
    const int32_t offset = reader.ReadInt32();
    if (offset < 0 || offset > stream.Length()) throw Engine::IO::EndOfStreamException();
    stream.Position(offset);
    const int32_t count = BinaryExtension::Read7BitEncodedInt32(reader);
    if (count <= 0) return EmptyStringArray();
    // Every string takes at least its length byte.
    if (count > reader.RemainingBytes()) throw Engine::IO::EndOfStreamException();
    auto strings = std::make_shared<std::vector<std::string>>();
    strings->reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) strings->push_back(DataFile::ReadString(reader));
    return strings;
}

}  // namespace Korvane::DataTable::DataTableFile
