// Config and dictionary files: the first byte picks the form (even: text,
// odd: binary) and the rest is the file. Entries are typed like config values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/data/ConfigValue.h"
#include "framework/data/PairFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvane;
    if (size == 0) return 0;
    static const PairFile::Texts texts{"{0}", "{0}", "{0}", "{0}"};
    std::any file = data[0] % 2 == 0
                        ? std::any(std::string(reinterpret_cast<const char*>(data) + 1, size - 1))
                        : std::any(std::vector<uint8_t>(data + 1, data + size));
    size_t entries = 0;
    static_cast<void>(PairFile::Parse(file, texts, [&](std::string_view name, std::string_view value) {
        Config::ConfigValue::ToBoolean(value);
        Config::ConfigValue::ToInt32(value);
        Config::ConfigValue::ToSingle(value);
        return !name.empty() && ++entries < 1000;
    }));
    return 0;
}
