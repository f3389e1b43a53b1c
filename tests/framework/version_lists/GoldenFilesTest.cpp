// The bytes every list kind writes in both format versions, against files
// kept in golden/: a faster writer must write exactly the same files. With
// VELDMARK_WRITE_GOLDEN=1 the test writes the files instead (only ever from
// a writer already known to be right).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/version_lists/BuiltinVersionListSerializer.h"
#include "framework/version_lists/ResourceMode.h"

using namespace Korvane::Resource;

namespace {

using Bytes = std::vector<uint8_t>;

// The values become shared and constant; a record without values gets nullptr instead.
IntArray Ints(std::vector<int32_t> values) {
    return std::make_shared<const std::vector<int32_t>>(std::move(values));
}
template <class T>
SharedArray<T> Array(std::vector<T> items) {
    return std::make_shared<const std::vector<T>>(std::move(items));
}

// Texts of every shape the writer treats apart: ASCII of lengths around the
// 8-byte steps and the 255 limit, valid multi-byte UTF-8, invalid UTF-8 that
// is cleaned first, the default extension, empty and missing texts.
std::string NameOf(int i) {
    // The case depends on i alone, so each run builds the same names and the files can be
    // compared.
    switch (i % 9) {
        case 0:
            return "Assets/Game/Item_" + std::to_string(i) + ".prefab";
        case 1:
            // Lengths run from 1 to 17 and so fall on both sides of 8 and 16.
            return std::string(static_cast<size_t>(1 + i % 17), static_cast<char>('a' + i % 26));
        case 2:
            return "Assets/Ünïcode/" + std::to_string(i) + "/ドラゴン.png";
        case 3:
            return "bad\xff\xfe" + std::to_string(i) + "\xc3";
        case 4:
            // Gives 250 times 'x' and one digit, 251 bytes in all. Names repeat this way: 4 and 94
            // both end in "4", so the writers also meet equal names.
            return std::string(255 - static_cast<size_t>(i % 3), 'x').substr(0, 250) + std::to_string(i % 10);
        default:
            // Covers the remainders 5 to 8; i = 5 gives "a/b/39595".
            return "a/b/" + std::to_string(i * 7919);
    }
}

template <bool Updatable>
VersionListDetail::AssetVersionList<Updatable> AssetList(int assetCount, int resourceCount) {
    using List = VersionListDetail::AssetVersionList<Updatable>;
    std::vector<typename List::Asset> assets;
    for (int i = 0; i < assetCount; ++i) {
        // Asset i gets i % 4 dependencies, wrapped to stay in range: with 240 assets, asset 239
        // gets 30, 61 and 92.
        std::vector<int32_t> dependencies;
        for (int d = 1; d <= i % 4; ++d) dependencies.push_back((i + d * 31) % assetCount);
        assets.emplace_back(NameOf(i), dependencies.empty() ? nullptr : Ints(dependencies));
    }
    std::vector<typename List::Resource> resources;
    for (int r = 0; r < resourceCount; ++r) {
        std::vector<int32_t> indexes;
        // Deals the assets out in turn, so each is in exactly one resource. With 240 assets and 23
        // resources, the first ten hold 11 assets and the others 10.
        for (int a = r; a < assetCount; a += resourceCount) indexes.push_back(a);
        // The variant repeats every 3 resources and the extension every 4, so 12 resources already
        // show all pairs of their cases.
        const OptionalText variant = r % 3 == 0 ? OptionalText() : r % 3 == 1 ? OptionalText("") : "hd";
        const OptionalText extension = r % 4 == 0   ? OptionalText("dat")
                                       : r % 4 == 1 ? OptionalText()
                                                    : OptionalText("bundle");
        // Every fifth length is zero or negative; the others grow to about 22 million, so the
        // variable-length numbers of format 1 differ in size.
        const int32_t length = r % 5 == 0 ? -r : r * 1'000'003;
        // Multiplied as unsigned, where overflow wraps by definition; as int it would be
        // undefined. r = 1 gives -1640531535.
        const auto hash = static_cast<int32_t>(static_cast<uint32_t>(r) * 2'654'435'761u);
        // The branch must be chosen at compile time, because the two resource types take different
        // constructor arguments: just the updatable one has the zip length and hash.
        if constexpr (Updatable) {
            resources.emplace_back("res/" + NameOf(r).substr(0, 40), variant, extension,
                                   static_cast<uint8_t>(r % 7), length, hash, length / 2 + 1, ~hash,
                                   Ints(indexes));
        } else {
            resources.emplace_back("res/" + NameOf(r).substr(0, 40), variant, extension,
                                   static_cast<uint8_t>(r % 7), length, hash, Ints(indexes));
        }
    }
    std::vector<typename List::ResourceGroup> groups;
    // An empty group name can be written although the readers refuse it, so this list serves for
    // writing alone.
    groups.emplace_back("", nullptr);
    groups.emplace_back("all", Ints({0, 1, resourceCount - 1}));
    groups.emplace_back("ünï", Ints({2}));
    return List("1.4.0-ß", -77, Array(std::move(assets)), Array(std::move(resources)),
                Array(std::move(groups)));
}

LocalVersionList Local(int resourceCount) {
    std::vector<LocalVersionList::Resource> resources;
    // Hashes are zero or negative here, and every third extension is "x" instead of the default.
    for (int r = 0; r < resourceCount; ++r) {
        resources.emplace_back(
            "local/" + NameOf(r).substr(0, 60), r % 2 ? OptionalText("sd") : OptionalText(),
            r % 3 ? OptionalText("dat") : OptionalText("x"), static_cast<uint8_t>(r), r * 4099, -r * 65'537);
    }
    return LocalVersionList(Array(std::move(resources)));
}

template <class Serializer, class List>
Bytes Write(Serializer& serializer, const List& list, uint8_t version) {
    // Goes through Serialize with a version number, not through a format callback, so the choice
    // of the writer is covered too.
    Engine::IO::MemoryStream stream;
    EXPECT_TRUE(serializer.Serialize(stream, list, version));
    return stream.ToArray();
}

std::string GoldenPath(const std::string& name) {
    return std::string(VELDMARK_GOLDEN_DIR) + "/" + name;
}

// A failed ASSERT leaves just this function, so the caller goes on with the remaining files.
void CompareWithGolden(const std::string& name, const Bytes& written) {
    const std::string path = GoldenPath(name);
    // The value must be exactly "1"; any other setting still compares.
    if (const char* write = std::getenv("VELDMARK_WRITE_GOLDEN"); write && std::string(write) == "1") {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(written.data()),
                  static_cast<std::streamsize>(written.size()));
        ASSERT_TRUE(out.good()) << path;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing " << path;
    // The extra parentheses keep this from being parsed as a function declaration.
    const Bytes golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Equal sizes are required first, so the loop below can index both arrays.
    ASSERT_EQ(golden.size(), written.size()) << name;
    for (size_t i = 0; i < golden.size(); ++i)
        ASSERT_EQ(golden[i], written[i]) << name << " differs first at byte " << i;
}

class GoldenFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The kept files contain the key and texts masked with it, so changing these bytes means
        // writing all files again.
        BuiltinVersionListSerializer::UseFixedFileKey(std::array<uint8_t, 4>{0x9D, 0x21, 0xF0, 0x07});
    }
    void TearDown() override { BuiltinVersionListSerializer::UseFixedFileKey(std::nullopt); }
    AllVersionListSerializers serializers;
};

}  // namespace

TEST_F(GoldenFiles, EveryKindAndVersionWritesTheKeptBytes) {
    // Changing these sizes changes the expected bytes.
    const auto package = AssetList<false>(240, 23);
    const auto updatable = AssetList<true>(240, 23);
    const auto local = Local(37);
    for (const uint8_t version : {uint8_t{0}, uint8_t{1}}) {
        const std::string v = "v" + std::to_string(version) + ".bin";
        CompareWithGolden("package-" + v, Write(serializers.Package, package, version));
        CompareWithGolden("updatable-" + v, Write(serializers.Updatable, updatable, version));
        // The same local list goes through both serializers, each with a file of its own.
        CompareWithGolden("readonly-" + v, Write(serializers.ReadOnly, local, version));
        CompareWithGolden("readwrite-" + v, Write(serializers.ReadWrite, local, version));
    }
}
