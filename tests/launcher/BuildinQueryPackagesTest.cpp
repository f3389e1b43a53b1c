// The built-in file query as the package system asks it while it reads a
// manifest: shipped files are not downloaded, and a duplicate entry of the
// built-in manifest fails that manifest request with its text.
#include "launcher/GameQueryServices.h"
#include "platform/engine/BuiltinResources.h"
#include "tests/platform/packages/PackageTestSupport.h"

namespace {

using namespace PackageTests;

// Publishes a package with two files under tag "t" and places both in the built-in folder. Each
// test then writes its own built-in manifest before it initialises the package, and that manifest,
// not the presence of a file on disk, decides what counts as shipped.
class BuildinQueryPackages : public PackagesFixture {
protected:
    Format::PackageWriter writer{"DefaultPackage", "v1", 1};
    Format::ManifestFile first, second;  // copies: the writer's list grows

    void SetUp() override {
        PackagesFixture::SetUp();
        Engine::BuiltinResources::SetFolder((m_Dir / "builtin").string());
        // The built-in file index outlives a single query, so it is cleared before and after each
        // test; otherwise one test's entries would answer for the next.
        BuildinFilesDetail::ResetForTests();
        first =
            writer.AddFile(Pattern(3000, 1), ".bytes", {"t"}, {{"Assets/DefaultPackage/a.bytes", "a", {}}});
        second =
            writer.AddFile(Pattern(5000, 2), ".bytes", {"t"}, {{"Assets/DefaultPackage/b.bytes", "b", {}}});
        m_Server.Publish(writer);
        // Both files ship intact with the application.
        const fs::path shipped = m_Dir / "builtin" / "BuildinFiles" / "DefaultPackage";
        fs::create_directories(shipped);
        for (const auto* file : {&first, &second}) {
            const auto& bytes = writer.Payload(file->FileName);
            // The temporary stream closes at the end of this statement, so the bytes are on disk
            // before anything asks for them.
            std::ofstream(shipped / file->FileName, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
    }
    void TearDown() override {
        BuildinFilesDetail::ResetForTests();
        Engine::BuiltinResources::SetFolder("");
        PackagesFixture::TearDown();
    }
    // Builds the JSON by hand and does not escape the names or checksums, so they must not contain
    // quotes or backslashes. Passing the same file twice gives the duplicate entry.
    void WriteBuildinManifest(const std::vector<const Format::ManifestFile*>& files) {
        std::string json = R"({"BuildinFiles":[)";
        for (size_t i = 0; i < files.size(); ++i)
            json += std::string(i ? "," : "") + R"({"PackageName":"DefaultPackage","FileName":")" +
                    files[i]->FileName + R"(","FileCRC32":")" + files[i]->FileCRC + "\"}";
        std::ofstream(m_Dir / "builtin" / "BuildinFileManifest", std::ios::binary) << json << "]}";
    }
    // One answer per asset, in the order of GetAssetInfos; the tests expect a.bytes first and
    // b.bytes second.
    std::vector<bool> MustDownload(const std::shared_ptr<ResourcePackage>& package) {
        std::vector<bool> need;
        for (const auto& info : package->GetAssetInfos("t"))
            need.push_back(package->IsNeedDownloadFromRemote(info));
        return need;
    }
};

TEST_F(BuildinQueryPackages, ListedShippedFilesAreNotDownloaded) {
    WriteBuildinManifest({&second});
    auto package = Initialised("DefaultPackage", std::make_shared<GameQueryServices>());
    ASSERT_EQ(Update(package), "");
    // Both files lie in the folder, but the manifest lists just the second, so the first still has
    // to be downloaded.
    EXPECT_EQ((std::vector<bool>{true, false}), MustDownload(package));
    DownloadLog log;
    EXPECT_EQ(1, Downloader(package, log)->TotalDownloadCount());
}

TEST_F(BuildinQueryPackages, DuplicateEntryFailsTheManifestRequestAndLaterOnesUseThePartialIndex) {
    // The first entry is indexed, its repeat stops the reading, and the second file is never
    // reached.
    WriteBuildinManifest({&first, &first, &second});
    auto package = Initialised("DefaultPackage", std::make_shared<GameQueryServices>());
    EXPECT_EQ(
        "BuildinFileManifest lists the file \"" + first.FileName + "\" of package \"DefaultPackage\" twice",
        Update(package));
    EXPECT_TRUE(package->GetAssetInfos("t").empty()) << "the failed manifest is not active";

    // The error is reported once and the next request succeeds with the entries gathered so far.
    // The second file therefore needs a download although the manifest lists it.
    ASSERT_EQ(Update(package), "");
    EXPECT_EQ((std::vector<bool>{false, true}), MustDownload(package))
        << "only the entry before the duplicate";
}

}  // namespace
