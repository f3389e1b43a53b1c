/*
 * Takes the asset package system from publishing to loading: a writer builds packages in memory, a
 * local server that can inject faults serves them, and the tests update, download and load them.
 * The working order is to initialise the system, then the package, fetch the version and its
 * manifest, and only then create and begin a downloader. Operations finish on later frames, so
 * tests wait with Await. They compare results and callbacks with the package folder on disk and
 * the requests the server saw. The process tests start this same program again as a child on the
 * same data folder.
 */
#include "platform/packages/AssetPackages.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "platform/engine/Runtime.h"
#include "tests/platform/packages/PackageTestSupport.h"

using TestSupport::ReadFile;

namespace PackageTests {
namespace {

using Format::AssetKind;

constexpr const char* kScene = R"({"name": "Ostel", "objects": [{"name": "World"}]})";

// Three files: a tagged sound (two assets), a module, a scene.
Format::PackageWriter SampleWriter(const std::string& version = "v1", uint64_t sequence = 1,
                                   const std::string& package = "DefaultPackage") {
    // Tests index Data().Files in the order of these calls: 0 is the sound, 1 the module, 2 the
    // scene. The sequence number, not the version text, decides what counts as older.
    Format::PackageWriter writer(package, version, sequence);
    // Both assets live in one stored file, so loading "a" or "b" gives the same 3000 bytes.
    writer.AddFile(Pattern(3000, 1), ".bytes", {"asssoundtab"},
                   {{"Assets/DefaultPackage/BuildinFiles/a.ogg", "a", AssetKind::RawFile},
                    {"Assets/DefaultPackage/BuildinFiles/b.ogg", "b", AssetKind::RawFile}});
    // Has no short address, so tests load it by its full path.
    writer.AddFile(Pattern(5000, 2), ".bytes", {"code"},
                   {{"Assets/DefaultPackage/veldmark_gameplay.so", "", AssetKind::RawFile}});
    writer.AddFile(Bytes(kScene), ".scene", {}, {{"Assets/Scenes/Ostel.scene", "Ostel", AssetKind::Scene}});
    return writer;
}

using AssetPackages = PackagesFixture;

TEST_F(AssetPackages, SystemAndPackageLifecycle) {
    EXPECT_TRUE(AssetSystem::IsInitialized());
    // Initialize reports by text: an empty string means success, and a second call while the
    // system is live is refused.
    EXPECT_EQ(AssetSystem::Initialize(MakeSettings()), "the asset system is already initialised");
    EXPECT_EQ(AssetSystem::TryGetPackage("DefaultPackage"), nullptr);
    auto package = AssetSystem::CreatePackage("DefaultPackage");
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(AssetSystem::TryGetPackage("DefaultPackage"), package);
    // A name that would climb out of the packages folder gives no package.
    EXPECT_EQ(AssetSystem::CreatePackage("../x"), nullptr);
    AssetSystem::SetDefaultPackage(package);
    EXPECT_EQ(AssetSystem::DefaultPackage(), package);

    // Nothing works before initialisation; without remote services it fails.
    auto early = package->UpdatePackageVersionAsync(false, 60);
    ASSERT_TRUE(Await(early));
    EXPECT_EQ(early->Error(), "package DefaultPackage is not initialised");
    auto bad = package->InitializeAsync({});
    ASSERT_TRUE(Await(bad));
    EXPECT_EQ(bad->Status(), OperationStatus::Failed);

    // Succeeds after the failed attempt above, so a failure leaves the package open for another
    // try. A second success is not possible, as the next call shows.
    auto init = package->InitializeAsync(
        {std::make_shared<Remote>("http://127.0.0.1:1", "http://127.0.0.1:1"), nullptr});
    ASSERT_TRUE(Await(init));
    EXPECT_EQ(init->Status(), OperationStatus::Succeeded) << init->Error();
    EXPECT_TRUE(fs::is_directory(PackageFolder() / "files"));
    auto again = package->InitializeAsync({std::make_shared<Remote>("x", "y"), nullptr});
    ASSERT_TRUE(Await(again));
    EXPECT_EQ(again->Status(), OperationStatus::Failed);

    AssetSystem::DestroyPackage("DefaultPackage");
    EXPECT_EQ(AssetSystem::TryGetPackage("DefaultPackage"), nullptr);
    // Destroying the package also clears it as the default, so no stale pointer is handed out.
    EXPECT_EQ(AssetSystem::DefaultPackage(), nullptr);

    // Bad settings.
    AssetSystem::Destroy();
    auto settings = MakeSettings();
    // One byte short, 31 instead of 32.
    settings.publicKey.pop_back();
    EXPECT_EQ(AssetSystem::Initialize(settings), "the publisher key must be 32 bytes");
    // Built afresh to get the whole key back, so that the folder is the sole fault.
    settings = MakeSettings();
    // A plain file where a parent folder is needed. Creating a folder below it fails even for
    // root, which missing permissions would not ensure.
    std::ofstream(m_Dir / "file") << "x";
    settings.persistentDataPath = (m_Dir / "file" / "below").string();
    EXPECT_NE(AssetSystem::Initialize(settings).find("cannot create the data folder"), std::string::npos);
    EXPECT_FALSE(AssetSystem::IsInitialized());
}

TEST_F(AssetPackages, VersionManifestAndAssetInfos) {
    const auto writer = SampleWriter();
    m_Server.Publish(writer);
    auto query = std::make_shared<FakeQuery>();
    auto package = Initialised("DefaultPackage", query);

    // With true the request carries a query starting with "t="; with false, further down, the
    // address has no query at all.
    auto version = package->UpdatePackageVersionAsync(true, 60);
    ASSERT_TRUE(Await(version));
    ASSERT_EQ(version->Status(), OperationStatus::Succeeded) << version->Error();
    EXPECT_EQ(version->PackageVersion(), "v1");
    const auto seen = m_Server.Seen("package.version");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].base, "main");
    // rfind with position 0 tests whether the text starts with "t=".
    EXPECT_EQ(seen[0].query.rfind("t=", 0), 0u) << seen[0].query;
    auto plain = package->UpdatePackageVersionAsync(false, 60);
    ASSERT_TRUE(Await(plain));
    EXPECT_EQ(m_Server.Seen("package.version").back().query, "");

    EXPECT_TRUE(package->GetAssetInfos("asssoundtab").empty());  // no manifest yet
    auto manifest = package->UpdatePackageManifestAsync("v1", true, 60);
    ASSERT_TRUE(Await(manifest));
    ASSERT_EQ(manifest->Status(), OperationStatus::Succeeded) << manifest->Error();
    // The manifest call made with true also leaves the version on disk, ended by a newline.
    EXPECT_EQ(ReadFile(PackageFolder() / "version"), "v1\n");
    EXPECT_TRUE(fs::exists(PackageFolder() / "manifests" / "package-v1.manifest"));

    // The query was asked for every file with its CRC text.
    const auto& files = writer.Data().Files;
    // ASSERT because the loop below indexes by the number of files.
    ASSERT_EQ(query->asked.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(query->asked[i], "DefaultPackage/" + files[i].FileName + "/" + files[i].FileCRC);

    const auto tagged = package->GetAssetInfos("asssoundtab");
    ASSERT_EQ(tagged.size(), 2u);
    EXPECT_EQ(tagged[0].AssetPath, "Assets/DefaultPackage/BuildinFiles/a.ogg");
    EXPECT_EQ(tagged[1].Address, "b");
    // The info carries the name of the stored file, which both sound assets share.
    EXPECT_EQ(tagged[0].FileName, files[0].FileName);
    // The fake query claims no shipped file here, and nothing has been downloaded yet.
    EXPECT_TRUE(package->IsNeedDownloadFromRemote(tagged[0]));
    EXPECT_TRUE(package->GetAssetInfos("nothing").empty());

    // A hostile version text never reaches a path or a URL.
    auto hostile = package->UpdatePackageManifestAsync("../../v1", true, 60);
    ASSERT_TRUE(Await(hostile));
    EXPECT_NE(hostile->Error().find("refused package version"), std::string::npos);
}

TEST_F(AssetPackages, VersionRequestFaults) {
    struct Case {
        const char* name;
        std::function<void(FaultServer&)> arrange;
        // Points the main address at a closed port in place of the server.
        bool closedMain;
        std::string result;  // the version, or a part of the error
    };
    // A result of "v1" means success; other texts must occur in the error. The first two cases
    // need the fallback, while the faults given without a base are meant to hit both addresses.
    const Case cases[] = {
        {"main refuses, fallback answers", [](FaultServer&) {}, true, "v1"},
        {"main 500, fallback answers",
         [](FaultServer& s) { s.Inject("package.version", Fault::Status500, 10, "main"); }, false, "v1"},
        {"both 404", [](FaultServer& s) { s.Remove("DefaultPackage", "package.version"); }, false,
         "HTTP 404"},
        {"both stall", [](FaultServer& s) { s.Inject("package.version", Fault::Stall); }, false,
         "no byte for"},
        {"answer over its cap",
         [](FaultServer& s) { s.Put("DefaultPackage", "package.version", std::string(5000, '1')); }, false,
         "larger than its cap"},
        {"hostile version", [](FaultServer& s) { s.Put("DefaultPackage", "package.version", "../etc\n"); },
         false, "refused package version"},
        {"control character", [](FaultServer& s) { s.Put("DefaultPackage", "package.version", "v\x01\n"); },
         false, "control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server;
        // The trailing newline is not part of the version, which reads back as "v1".
        server.Put("DefaultPackage", "package.version", "v1\n");
        // Runs after the good version is in place, so a case can replace, remove or disturb it.
        c.arrange(server);
        TestSupport::RawPort closed(false);
        const std::string main = c.closedMain ? closed.Url("/main") : server.Base("main", "DefaultPackage");
        auto package =
            Initialised("DefaultPackage", nullptr, main, server.Base("fallback", "DefaultPackage"));
        // The 60 s asked for below shrink to the 1.2 s named at the check, a factor of 0.02. The
        // bound of 6 s leaves five times that for a slow machine.
        const auto started = std::chrono::steady_clock::now();
        auto version = package->UpdatePackageVersionAsync(false, 60);
        ASSERT_TRUE(Await(version));
        if (c.result == "v1") {
            EXPECT_EQ(version->Status(), OperationStatus::Succeeded) << version->Error();
            EXPECT_EQ(version->PackageVersion(), "v1");
        } else {
            EXPECT_EQ(version->Status(), OperationStatus::Failed);
            EXPECT_NE(version->Error().find(c.result), std::string::npos) << version->Error();
        }
        // Main and fallback share one time-out (1.2 s here).
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 6.0);
        // The next round creates a package of the same name.
        AssetSystem::DestroyPackage("DefaultPackage");
    }
}

TEST_F(AssetPackages, HttpsIsCheckedAgainstTheSystemCertificates) {
    const fs::path key = m_Dir / "key.pem", cert = m_Dir / "cert.pem";
    // The certificate names the address in subjectAltName, so the host check has nothing to object
    // to and the missing trust is what refuses it.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        key.string() + " -out " + cert.string() + " > /dev/null 2>&1";
    // Without a usable openssl command the test is skipped, not failed.
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate here";
    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/p/package.version", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("v1\n", "text/plain");
    });
    // Bound on this thread, so the port number is known before the listening thread starts.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string base = "https://127.0.0.1:" + std::to_string(port) + "/p";
    auto package = Initialised("DefaultPackage", nullptr, base, base);
    // Ten times the limit of the other version requests, which keeps a time-out from ending the
    // request before the certificate is judged.
    auto version = package->UpdatePackageVersionAsync(false, 600);
    // The result is stored and the thread joined before it is asserted: a failing ASSERT returns,
    // and destroying a thread that is still joinable ends the whole program.
    const bool done = Await(version);
    server.stop();
    thread.join();
    ASSERT_TRUE(done);
    // A self-signed certificate is no system certificate: refused.
    EXPECT_EQ(version->Status(), OperationStatus::Failed);
    EXPECT_NE(version->Error().find("certificate"), std::string::npos) << version->Error();
}

TEST_F(AssetPackages, ManifestRefusals) {
    // A sound key pair, but not the one whose public half the settings hold.
    const auto other = Signing::GenerateKeyPair();
    struct Case {
        const char* name;
        std::function<void(FaultServer&)> arrange;
        std::string error;
    };
    // Stores the bytes under the name for v2 whatever they say inside, which is how the cases with
    // another package or version arise.
    auto putManifest = [](FaultServer& s, std::vector<uint8_t> bytes) {
        s.Put("DefaultPackage", "package-v2.manifest", std::string(bytes.begin(), bytes.end()));
    };
    // Each row puts a different fault behind the same request for v2, and the error text tells
    // which check caught it. In the last row 65 << 20 gives 68,157,440 bytes, over the size cap.
    const Case cases[] = {
        {"tampered",
         [&](FaultServer& s) {
             auto bytes = SampleWriter("v2", 2).SignedManifest(Keys().secretKey);
             // Flips one bit after signing, so the signature no longer fits the content.
             bytes[30] ^= 1;
             putManifest(s, bytes);
         },
         "manifest signature is not valid"},
        {"signed by another key",
         [&](FaultServer& s) { putManifest(s, SampleWriter("v2", 2).SignedManifest(other.secretKey)); },
         "manifest signature is not valid"},
        {"unsigned", [&](FaultServer& s) { putManifest(s, Bytes(SampleWriter("v2", 2).ManifestBody())); },
         "manifest is not signed"},
        {"another package",
         [&](FaultServer& s) {
             putManifest(s, SampleWriter("v2", 2, "ResPackage").SignedManifest(Keys().secretKey));
         },
         "manifest is of package \"ResPackage\", not DefaultPackage"},
        {"another version",
         [&](FaultServer& s) { putManifest(s, SampleWriter("v3", 3).SignedManifest(Keys().secretKey)); },
         "manifest is of version \"v3\", not \"v2\""},
        {"rolled back",
         [&](FaultServer& s) { putManifest(s, SampleWriter("v2", 4).SignedManifest(Keys().secretKey)); },
         "manifest rollback refused: sequence 4 is lower than the saved manifest's 5"},
        {"hostile file name",
         [&](FaultServer& s) {
             // Changed before signing, so the signature is valid and the check of the file name
             // has to refuse it.
             auto manifest = SampleWriter("v2", 9).Data();
             manifest.Files[0].FileName = manifest.Files[0].FileHash + "/../../x";
             putManifest(s, Format::SignManifest(Format::WriteManifestBody(manifest), Keys().secretKey));
         },
         "holds \"/\""},
        {"missing", [](FaultServer&) {}, "HTTP 404"},
        {"over its cap",
         [&](FaultServer& s) { s.Put("DefaultPackage", "package-v2.manifest", std::string(65 << 20, ' ')); },
         "larger than its cap"},
    };
    // The saved state every case starts from: v1 with sequence 5.
    m_Server.Publish(SampleWriter("v1", 5));
    auto package = Initialised();
    // Update returns the error text, empty on success. The saved sequence of 5 is what the
    // rollback case, with 4, is measured against.
    ASSERT_EQ(Update(package), "");
    const auto before = package->GetAssetInfos("asssoundtab");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the last case published. The "missing" case arranges nothing and relies on
        // this.
        m_Server.Remove("DefaultPackage", "package-v2.manifest");
        c.arrange(m_Server);
        // The longer limits here and in Await leave time for the oversized body.
        auto manifest = package->UpdatePackageManifestAsync("v2", true, 600);
        ASSERT_TRUE(Await(manifest, 30));
        EXPECT_EQ(manifest->Status(), OperationStatus::Failed);
        EXPECT_NE(manifest->Error().find(c.error), std::string::npos) << manifest->Error();
        // Nothing cached or saved; the active manifest stays.
        EXPECT_FALSE(fs::exists(PackageFolder() / "manifests" / "package-v2.manifest"));
        // The saved version must survive a refused manifest, or a restart would look for one that
        // was not accepted.
        EXPECT_EQ(ReadFile(PackageFolder() / "version"), "v1\n");
        // Asking the package, not the disk, shows that the manifest in memory is still v1.
        EXPECT_EQ(package->GetAssetInfos("asssoundtab").size(), before.size());
    }
}

TEST_F(AssetPackages, BuiltinQueryAndShippedFiles) {
    const auto writer = SampleWriter();
    m_Server.Publish(writer);
    const auto& files = writer.Data().Files;
    // The module ships intact, the sound ships damaged.
    const fs::path shipped = m_Dir / "builtin" / "BuildinFiles" / "DefaultPackage";
    fs::create_directories(shipped);
    const auto& module = writer.Payload(files[1].FileName);
    std::ofstream(shipped / files[1].FileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    // Has the right size but the wrong bytes, so comparing sizes would accept it; the content has
    // to be checked.
    std::ofstream(shipped / files[0].FileName, std::ios::binary) << std::string(files[0].FileSize, 'x');

    auto throwing = std::make_shared<FakeQuery>();
    // An exception from the query becomes the error of the operation and does not escape into the
    // frame loop.
    throwing->throwText = "An item with the same key has already been added. Key: x";
    auto failing = Initialised("DefaultPackage", throwing);
    auto manifest = failing->UpdatePackageManifestAsync("v1", true, 60);
    ASSERT_TRUE(Await(manifest));
    EXPECT_EQ(manifest->Error(), throwing->throwText);
    // The failed update must not be recorded as the current version.
    EXPECT_FALSE(fs::exists(PackageFolder() / "version"));
    AssetSystem::DestroyPackage("DefaultPackage");

    auto query = std::make_shared<FakeQuery>();
    // Claims both files as shipped, including the damaged one, so the package must not take the
    // query's word for it.
    query->shipped = {files[0].FileName, files[1].FileName};
    auto package = Initialised("DefaultPackage", query);
    ASSERT_EQ(Update(package), "");
    AssetInfo module_info{"Assets/DefaultPackage/veldmark_gameplay.so", "", false, files[1].FileName};
    EXPECT_FALSE(package->IsNeedDownloadFromRemote(module_info));
    EXPECT_TRUE(package->IsNeedDownloadFromRemote(package->GetAssetInfos("asssoundtab")[0]));
    // A shipped file that passed the check leaves a note with its size and hash, here "5000 "
    // followed by the hash and a newline.
    EXPECT_EQ(ReadFile(PackageFolder() / "shipped" / files[1].FileName),
              std::to_string(files[1].FileSize) + " " + files[1].FileHash + "\n");

    auto raw = package->LoadRawFileAsync("Assets/DefaultPackage/veldmark_gameplay.so");
    ASSERT_TRUE(Await(raw));
    ASSERT_EQ(raw->Status(), OperationStatus::Succeeded) << raw->Error();
    EXPECT_EQ(raw->GetRawFileData(), module);
    // Read where it was shipped; no copy goes to the files folder.
    EXPECT_EQ(raw->GetRawFilePath(), (shipped / files[1].FileName).string());
    DownloadLog log;
    EXPECT_EQ(Downloader(package, log)->TotalDownloadCount(), 2);  // the damaged sound and the scene
}

TEST_F(AssetPackages, DownloadThenLoadRawFilesAndScenes) {
    const auto writer = SampleWriter();
    m_Server.Publish(writer);
    const auto& files = writer.Data().Files;
    auto package = Initialised();
    ASSERT_EQ(Update(package), "");

    // The name is known from the manifest, so the error is about the absent file and not about an
    // unknown asset.
    auto missing = package->LoadRawFileAsync("a");
    ASSERT_TRUE(Await(missing));
    EXPECT_NE(missing->Error().find("is not downloaded"), std::string::npos) << missing->Error();

    DownloadLog log;
    auto downloader = Downloader(package, log, 2);
    EXPECT_EQ(downloader->TotalDownloadCount(), 3);
    // The sum of the three stored files: 3000 + 5000 + the length of the scene text. The sound
    // counts once although it holds two assets.
    EXPECT_EQ(downloader->TotalDownloadBytes(),
              static_cast<int64_t>(files[0].FileSize + files[1].FileSize + files[2].FileSize));
    // Creating the downloader plans the work; nothing runs until BeginDownload.
    EXPECT_EQ(downloader->Status(), DownloaderStatus::None);
    downloader->BeginDownload();
    EXPECT_EQ(downloader->Status(), DownloaderStatus::Running);
    ASSERT_TRUE(Await(downloader));
    EXPECT_EQ(downloader->Status(), DownloaderStatus::Succeeded) << downloader->Error();
    // The log gets one entry per finish callback, so this also shows that it was called exactly
    // once.
    EXPECT_EQ(log.finished, std::vector<bool>{true});
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(log.started.size(), 3u);
    ASSERT_GE(log.progress.size(), 3u);
    // Pairs hold finished files and bytes, and the last report must show the full total of both.
    EXPECT_EQ(log.progress.back(), (std::pair<int, int64_t>{3, downloader->TotalDownloadBytes()}));
    // Pairs compare by file count first, then by bytes, so the count must not fall, nor the bytes
    // while the count stays the same.
    EXPECT_TRUE(std::is_sorted(log.progress.begin(), log.progress.end()));
    for (const auto& file : files)
        EXPECT_EQ(Format::Sha256Hex(Bytes(ReadFile(PackageFolder() / "files" / file.FileName))),
                  file.FileHash);
    // Nothing may be left behind in staging once the files are complete.
    EXPECT_TRUE(fs::is_empty(PackageFolder() / "staging"));
    EXPECT_FALSE(package->IsNeedDownloadFromRemote(package->GetAssetInfos("asssoundtab")[0]));

    // Raw files by path and by short name.
    for (const std::string location : {"Assets/DefaultPackage/BuildinFiles/b.ogg", "a"}) {
        auto raw = package->LoadRawFileAsync(location);
        ASSERT_TRUE(Await(raw));
        ASSERT_EQ(raw->Status(), OperationStatus::Succeeded) << raw->Error();
        // The path of "b" and the short name "a" lead to the same stored file, hence the same
        // bytes and path.
        EXPECT_EQ(raw->GetRawFileData(), Pattern(3000, 1));
        EXPECT_EQ(raw->GetRawFilePath(), (PackageFolder() / "files" / files[0].FileName).string());
    }
    auto unknown = package->LoadRawFileAsync("nothing");
    ASSERT_TRUE(Await(unknown));
    EXPECT_EQ(unknown->Error(), "no asset \"nothing\" in package DefaultPackage");

    // Nothing left to do: finished at once, and said so once begun.
    DownloadLog second;
    auto empty = Downloader(package, second);
    EXPECT_EQ(empty->TotalDownloadCount(), 0);
    EXPECT_EQ(empty->Status(), DownloaderStatus::Succeeded);
    // Begun although already finished, because the finish callback comes only after BeginDownload.
    empty->BeginDownload();
    ASSERT_TRUE(Await(empty));
    EXPECT_EQ(second.finished, std::vector<bool>{true});

    // A scene replaces every loaded scene and can be made active.
    auto launcher = std::make_unique<Engine::Scene>("Launcher");
    // Gives the new scene something to replace; without it, one loaded scene at the end would
    // prove nothing.
    Engine::Scene* launcherScene = m_Runtime->LoadScene(std::move(launcher), Engine::LoadSceneMode::Single);
    ASSERT_NE(launcherScene, nullptr);
    auto scene = package->LoadSceneAsync("Ostel");
    int completions = 0;
    scene->Completed([&](SceneHandle& handle) {
        ++completions;
        EXPECT_TRUE(handle.ActivateScene());
    });
    ASSERT_TRUE(Await(scene));
    EXPECT_EQ(scene->Status(), OperationStatus::Succeeded) << scene->Error();
    EXPECT_EQ(completions, 1);
    // The extra frames let the change of scenes settle before they are counted.
    RunFrames(2);
    ASSERT_EQ(m_Runtime->LoadedScenes().size(), 1u);
    EXPECT_EQ(m_Runtime->ActiveScene(), scene->SceneObject());
    int late = 0;
    // Registered after completion, yet still called, on a later frame. Callers need not race to
    // subscribe.
    scene->Completed([&](SceneHandle&) { ++late; });
    EXPECT_EQ(late, 0);  // never inside the call
    RunFrames(2);
    EXPECT_EQ(late, 1);
    // Asset "a" is downloaded and intact, so the failure comes from its kind.
    auto notScene = package->LoadSceneAsync("a");
    ASSERT_TRUE(Await(notScene));
    EXPECT_EQ(notScene->Status(), OperationStatus::Failed);

    // A damaged cached file is never handed out: dropped, and wanted again.
    {
        // Opening for both reading and writing keeps the content. One byte at offset 10 is
        // overwritten, so the size still fits and only a check of the bytes can notice.
        std::fstream f(PackageFolder() / "files" / files[0].FileName,
                       std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(10);
        f.put('!');
    }
    auto damaged = package->LoadRawFileAsync("a");
    ASSERT_TRUE(Await(damaged));
    EXPECT_NE(damaged->Error().find("is damaged"), std::string::npos) << damaged->Error();
    // A failed load must not leave partial data for the caller to use by mistake.
    EXPECT_TRUE(damaged->GetRawFileData().empty());
    // The bad file is removed within the next frames.
    RunFrames(2);
    EXPECT_FALSE(fs::exists(PackageFolder() / "files" / files[0].FileName));
    EXPECT_TRUE(package->IsNeedDownloadFromRemote(package->GetAssetInfos("asssoundtab")[0]));
}

TEST_F(AssetPackages, DownloadFaults) {
    struct Case {
        const char* name;
        Fault fault;
        int times;
        bool succeeds;
        std::string error;  // part of the error callback's text
    };
    // A count of 1 spoils the first request alone, so a retry can succeed; 1000 outlasts the
    // retries. The error text is used just for the failing rows.
    const Case cases[] = {
        {"500 once, then the fallback", Fault::Status500, 1, true, ""},
        {"404 always", Fault::Status404, 1000, false, "HTTP 404"},
        {"dropped mid-body, resumed", Fault::Drop, 1, true, ""},
        {"wrong bytes always", Fault::WrongBytes, 1000, false, "do not match the manifest's SHA-256"},
        {"wrong bytes once", Fault::WrongBytes, 1, true, ""},
        {"longer than its size", Fault::TooLong, 1000, false, "longer than its manifest size"},
        {"stall", Fault::Stall, 1000, false, "no byte for"},
        {"trickle below the floor", Fault::Trickle, 1000, false, "less than 1 KiB/s"},
        {"slow but above the floor", Fault::Slow, 1000, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Format::PackageWriter writer("DefaultPackage", "v1", 1);
        const auto& big =
            writer.AddFile(Pattern(8000, 3), ".bytes", {}, {{"Assets/big", "", AssetKind::RawFile}});
        // Copied before the next AddFile, so it does not depend on how the writer keeps its
        // earlier entries.
        const std::string bigName = big.FileName;
        writer.AddFile(Pattern(100, 4), ".bytes", {}, {{"Assets/small", "", AssetKind::RawFile}});
        FaultServer server;
        server.Publish(writer);
        // Only the big file is disturbed; the small one downloads beside it undisturbed.
        server.Inject(bigName, c.fault, c.times);
        auto package = Initialised("DefaultPackage", nullptr, server.Base("main", "DefaultPackage"),
                                   server.Base("fallback", "DefaultPackage"));
        ASSERT_EQ(Update(package), "");
        DownloadLog log;
        // The last argument allows two retries, which gives the three requests counted below.
        auto downloader = Downloader(package, log, 2, 2);
        downloader->BeginDownload();
        ASSERT_TRUE(Await(downloader, 30));
        // Further frames would bring out a finish or error callback that fires twice.
        RunFrames(3);
        EXPECT_EQ(log.finished, std::vector<bool>{c.succeeds});
        const auto seen = server.Seen(bigName);
        if (c.succeeds) {
            EXPECT_EQ(downloader->Status(), DownloaderStatus::Succeeded) << downloader->Error();
            EXPECT_TRUE(log.errors.empty());
            EXPECT_EQ(ReadFile(PackageFolder() / "files" / bigName).size(), 8000u);
        } else {
            EXPECT_EQ(downloader->Status(), DownloaderStatus::Failed);
            // One error for the file as a whole, not one for each try.
            ASSERT_EQ(log.errors.size(), 1u);
            // The message must start with the name of the stored file.
            EXPECT_EQ(log.errors[0].rfind(bigName + ": ", 0), 0u) << log.errors[0];
            EXPECT_NE(log.errors[0].find(c.error), std::string::npos) << log.errors[0];
            EXPECT_FALSE(fs::exists(PackageFolder() / "files" / bigName));
            // One try and two retries, alternating main and fallback.
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_EQ(seen[0].base, "main");
            EXPECT_EQ(seen[1].base, "fallback");
            EXPECT_EQ(seen[2].base, "main");
        }
        // The body of 8000 bytes breaks off at 4000. In a range header "bytes=4000-" means from
        // that offset to the end, so the first half is not sent again.
        if (c.fault == Fault::Drop) {
            // The retry asked only for what was missing.
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0].range, "");
            EXPECT_EQ(seen[1].range, "bytes=4000-");
        }
        AssetSystem::DestroyPackage("DefaultPackage");
        // The rounds publish the same bytes under the same names, so a file left by one round
        // would leave the next nothing to download.
        fs::remove_all(m_Dir / "data" / "Packages" / "DefaultPackage");
    }
}

TEST_F(AssetPackages, PauseKeepsWhatArrivedAndResumeAsksForTheRest) {
    Format::PackageWriter writer("DefaultPackage", "v1", 1);
    const std::string name =
        writer.AddFile(Pattern(20000, 5), ".bytes", {}, {{"Assets/big", "", AssetKind::RawFile}}).FileName;
    m_Server.Publish(writer);
    // For one request the server sends half the body, 10000 of 20000 bytes, and holds back the
    // rest.
    m_Server.Inject(name, Fault::Gate, 1);
    auto package = Initialised();
    ASSERT_EQ(Update(package), "");
    DownloadLog log;
    auto downloader = Downloader(package, log);
    downloader->BeginDownload();
    // The name of the part file includes the full size of the entry, which ties it to that entry.
    const fs::path part = PackageFolder() / "staging" / (name + ".20000.part");
    ASSERT_TRUE(TestSupport::RunFramesUntil(
        *m_Runtime, [&] { return fs::exists(part) && fs::file_size(part) == 10000; }, 10));
    // Bytes show as they arrive, before the file is complete.
    EXPECT_TRUE(TestSupport::RunFramesUntil(
        *m_Runtime,
        [&] {
            return !log.progress.empty() && log.progress.back() == std::pair<int, int64_t>{0, 10000};
        },
        5));
    downloader->PauseDownload();
    // Long enough for a wrongly reported error or finish to appear while the transfer is paused.
    RunFrames(50);
    EXPECT_TRUE(log.errors.empty());
    EXPECT_TRUE(log.finished.empty());
    // A pause is not an end: the status stays Running, so callers cannot tell a pause from it.
    EXPECT_EQ(downloader->Status(), DownloaderStatus::Running);
    EXPECT_EQ(fs::file_size(part), 10000u);
    // The gate was set for one request, so this second one runs to its end.
    downloader->ResumeDownload();
    ASSERT_TRUE(Await(downloader));
    EXPECT_EQ(downloader->Status(), DownloaderStatus::Succeeded) << downloader->Error();
    const auto seen = m_Server.Seen(name);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].range, "bytes=10000-");
    // Compares the whole file, which shows that the two halves were joined at the right offset.
    EXPECT_EQ(Bytes(ReadFile(PackageFolder() / "files" / name)), Pattern(20000, 5));
    EXPECT_EQ(log.finished, std::vector<bool>{true});
}

TEST_F(AssetPackages, CancelEndsFailedWithoutAnErrorCallback) {
    Format::PackageWriter writer("DefaultPackage", "v1", 1);
    const std::string name =
        writer.AddFile(Pattern(20000, 6), ".bytes", {}, {{"Assets/big", "", AssetKind::RawFile}}).FileName;
    m_Server.Publish(writer);
    m_Server.Inject(name, Fault::Gate, 1);
    auto package = Initialised();
    ASSERT_EQ(Update(package), "");
    DownloadLog log;
    auto downloader = Downloader(package, log);
    downloader->BeginDownload();
    // Waits for bytes on the wire, so the cancel hits a transfer that is really under way.
    ASSERT_TRUE(TestSupport::RunFramesUntil(
        *m_Runtime, [&] { return m_Server.GateSent() > 0; }, 10));
    // As the launcher's error handler does: pause, then cancel.
    downloader->PauseDownload();
    downloader->CancelDownload();
    // The status changes inside the call, while IsDone and the finish callback follow on later
    // frames.
    EXPECT_EQ(downloader->Status(), DownloaderStatus::Failed);
    EXPECT_TRUE(log.finished.empty());  // not inside the call
    ASSERT_TRUE(TestSupport::RunFramesUntil(
        *m_Runtime, [&] { return downloader->IsDone(); }, 5));
    // Time for a second callback to show itself; the log must hold a single false.
    RunFrames(30);
    EXPECT_EQ(log.finished, std::vector<bool>{false});
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(downloader->Error(), "download cancelled");
    // A cancelled downloader is final: neither call may start a new request, so the server still
    // counts one.
    downloader->ResumeDownload();
    downloader->BeginDownload();
    RunFrames(10);
    EXPECT_EQ(m_Server.Seen(name).size(), 1u);
}

TEST_F(AssetPackages, AVanishedDataFolderFailsAndDestroyEndsTransfers) {
    Format::PackageWriter writer("DefaultPackage", "v1", 1);
    const std::string name =
        writer.AddFile(Pattern(20000, 14), ".bytes", {}, {{"Assets/big", "", AssetKind::RawFile}}).FileName;
    m_Server.Publish(writer);
    auto package = Initialised();
    ASSERT_EQ(Update(package), "");
    // The manifest stays in memory, so a downloader can still be made and the failure comes from
    // writing.
    fs::remove_all(m_Dir / "data");
    DownloadLog log;
    auto vanished = Downloader(package, log);
    vanished->BeginDownload();
    ASSERT_TRUE(Await(vanished));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("No such file or directory"), std::string::npos) << log.errors[0];
    // The same version again: it fails as well, because the folder for the cached manifest is
    // gone.
    auto manifest = package->UpdatePackageManifestAsync("v1", true, 60);
    ASSERT_TRUE(Await(manifest));
    EXPECT_NE(manifest->Error().find("No such file or directory"), std::string::npos) << manifest->Error();

    // Destroyed mid-transfer: nothing hangs, and the package answers no more.
    AssetSystem::Destroy();
    // Initialising again creates the removed folder anew.
    ASSERT_EQ(AssetSystem::Initialize(MakeSettings()), "");
    auto again = Initialised();
    ASSERT_EQ(Update(again), "");
    // Set after the update, so the gate meets the download.
    m_Server.Inject(name, Fault::Gate, 1);
    DownloadLog second;
    auto downloader = Downloader(again, second);
    downloader->BeginDownload();
    ASSERT_TRUE(TestSupport::RunFramesUntil(
        *m_Runtime, [&] { return m_Server.GateSent() > 0; }, 10));
    AssetSystem::Destroy();
    RunFrames(20);
    EXPECT_TRUE(second.errors.empty());
    // The test still holds the package object. A destroyed package must answer with an error and
    // not crash or stay silent.
    auto late = again->UpdatePackageVersionAsync(false, 60);
    ASSERT_TRUE(Await(late));
    EXPECT_EQ(late->Error(), "package DefaultPackage was destroyed");
}

TEST_F(AssetPackages, StagingFilesResumeOnlyForTheirEntryAndAreChecked) {
    Format::PackageWriter writer("DefaultPackage", "v1", 1);
    // Both files have 6000 bytes but different content, so the names of their part files differ by
    // more than the size.
    const std::string other =
        writer.AddFile(Pattern(6000, 7), ".bytes", {}, {{"Assets/x", "", AssetKind::RawFile}}).FileName;
    const std::string garbled =
        writer.AddFile(Pattern(6000, 15), ".bytes", {}, {{"Assets/y", "", AssetKind::RawFile}}).FileName;
    m_Server.Publish(writer);
    auto package = Initialised();
    ASSERT_EQ(Update(package), "");
    // A part of an entry of another size: not resumed, and removed once the
    // download succeeded.
    std::ofstream(PackageFolder() / "staging" / (other + ".9999.part")) << std::string(3000, 'z');
    // A part of this entry whose bytes did not survive (a power cut before
    // they reached the disk): resumed, refused by the check, fetched again.
    std::ofstream(PackageFolder() / "staging" / (garbled + ".6000.part")) << std::string(3000, '\0');
    DownloadLog log;
    auto downloader = Downloader(package, log);
    downloader->BeginDownload();
    ASSERT_TRUE(Await(downloader));
    EXPECT_EQ(downloader->Status(), DownloaderStatus::Succeeded) << downloader->Error();
    // One request without a range: the part marked 9999 does not fit an entry of 6000 bytes.
    ASSERT_EQ(m_Server.Seen(other).size(), 1u);
    EXPECT_EQ(m_Server.Seen(other)[0].range, "");
    const auto seen = m_Server.Seen(garbled);
    // The first request continues at 3000, the finished file fails the check, and the second
    // starts from nothing; continuing again would keep the bad half.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].range, "bytes=3000-");
    EXPECT_EQ(seen[1].range, "");
    EXPECT_EQ(Bytes(ReadFile(PackageFolder() / "files" / other)), Pattern(6000, 7));
    EXPECT_EQ(Bytes(ReadFile(PackageFolder() / "files" / garbled)), Pattern(6000, 15));
    EXPECT_TRUE(fs::is_empty(PackageFolder() / "staging"));
}

TEST_F(AssetPackages, FilesNoManifestNamesAreRemovedAfterADownload) {
    Format::PackageWriter v1("DefaultPackage", "v1", 1);
    const std::string kept =
        v1.AddFile(Pattern(100, 8), "", {}, {{"Assets/kept", "", AssetKind::RawFile}}).FileName;
    const std::string old =
        v1.AddFile(Pattern(100, 9), "", {}, {{"Assets/old", "", AssetKind::RawFile}}).FileName;
    m_Server.Publish(v1);
    auto package = Initialised();
    ASSERT_EQ(Update(package), "");
    DownloadLog log;
    auto first = Downloader(package, log);
    first->BeginDownload();
    ASSERT_TRUE(Await(first));

    Format::PackageWriter v2("DefaultPackage", "v2", 2);
    // The same bytes as before give the same stored file, so it is kept and not fetched again.
    v2.AddFile(Pattern(100, 8), "", {}, {{"Assets/kept", "", AssetKind::RawFile}});
    const std::string added =
        v2.AddFile(Pattern(100, 10), "", {}, {{"Assets/new", "", AssetKind::RawFile}}).FileName;
    m_Server.Publish(v2);
    ASSERT_EQ(Update(package), "");
    // Belongs to no entry at all; the cleanup after the download must remove it too.
    std::ofstream(PackageFolder() / "staging" / "stray.part") << "x";
    // Not yet: until the new files are in, the old ones may still be needed.
    EXPECT_TRUE(fs::exists(PackageFolder() / "files" / old));
    auto second = Downloader(package, log);
    // Just the new file. The old one is not needed by v2 and the kept one is already there.
    EXPECT_EQ(second->TotalDownloadCount(), 1);
    second->BeginDownload();
    ASSERT_TRUE(Await(second));
    EXPECT_EQ(second->Status(), DownloaderStatus::Succeeded) << second->Error();
    EXPECT_TRUE(fs::exists(PackageFolder() / "files" / kept));
    EXPECT_TRUE(fs::exists(PackageFolder() / "files" / added));
    EXPECT_FALSE(fs::exists(PackageFolder() / "files" / old));
    // The cleanup covers the manifest of the replaced version as well.
    EXPECT_FALSE(fs::exists(PackageFolder() / "manifests" / "package-v1.manifest"));
    EXPECT_TRUE(fs::exists(PackageFolder() / "manifests" / "package-v2.manifest"));
    EXPECT_TRUE(fs::is_empty(PackageFolder() / "staging"));
}

// ---- Other processes on the same data folder -------------------------------

// The child half of the process tests: runs only when the parent starts this
// program with VELDMARK_PACKAGES_CHILD set, prints "RESULT <text>" lines and
// exits with 0.
TEST(PackagesChild, Run) {
    // Only "fullsize" changes what the child does; other modes are labels that also name the
    // parent's output file.
    const char* mode = std::getenv("VELDMARK_PACKAGES_CHILD");
    if (!mode) GTEST_SKIP() << "runs only as the child of a process test";
    // The parent must set these together with the mode, because a std::string cannot be built from
    // a null pointer.
    const std::string data = std::getenv("VELDMARK_DATA");
    const std::string url = std::getenv("VELDMARK_URL");
    // Caps a file at 8192 bytes for this process, far below the 64000 the test downloads, so
    // running out of space can be tried without filling a disk.
    if (std::string(mode) == "fullsize") {
        struct rlimit limit {
            8192, 8192
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    Engine::Runtime runtime;
    Settings settings;
    settings.persistentDataPath = data;
    // A folder that is not created here, so the child finds no shipped files.
    settings.builtinResourcesPath = data + "/none";
    settings.publicKey = Signing::FromHex(std::getenv("VELDMARK_KEY"));
    // Shortens the limits: 60 s become 1.2 s, which keeps the child well inside the parent's 30.
    settings.timeoutScale = 0.02;
    const std::string init = AssetSystem::Initialize(settings);
    // std::endl flushes the line, which matters because _Exit does not flush streams.
    std::cout << "RESULT init " << init << std::endl;
    // A refused start is an expected outcome that the parent reads from the output, so the exit
    // code is still 0.
    if (!init.empty()) std::_Exit(0);
    auto package = AssetSystem::CreatePackage("DefaultPackage");
    // Returns the operation even if it is not done after 20, so the child goes on to report and
    // does not hang.
    auto wait = [&](auto op) {
        TestSupport::RunFramesUntil(
            runtime, [&] { return op->IsDone(); }, 20);
        return op;
    };
    auto initOp = wait(package->InitializeAsync({std::make_shared<Remote>(url, url), nullptr}));
    std::cout << "RESULT package " << initOp->Error() << std::endl;
    auto version = wait(package->UpdatePackageVersionAsync(false, 60));
    auto manifest = wait(package->UpdatePackageManifestAsync(version->PackageVersion(), false, 60));
    std::cout << "RESULT manifest " << manifest->Error() << std::endl;
    auto downloader = package->CreateResourceDownloader(4, 0, 60);
    // Printed when no error came, so a good run reads "download 1 none".
    std::string error = "none";
    downloader->OnDownloadErrorCallback = [&](const std::string& file, const std::string& text) {
        error = file + ": " + text;
    };
    downloader->BeginDownload();
    TestSupport::RunFramesUntil(
        runtime, [&] { return downloader->IsDone(); }, 20);
    std::cout << "RESULT download " << (downloader->Status() == DownloaderStatus::Succeeded) << " " << error
              << std::endl;
    // Called by hand because _Exit runs no destructors.
    AssetSystem::Destroy();
    std::_Exit(0);
}

class PackageProcesses : public PackagesFixture {
protected:
    // Runs the child against the data folder; its RESULT lines.
    std::string Child(const std::string& mode, std::vector<std::string> prefix = {},
                      const std::function<bool()>& killWhen = nullptr, int* status = nullptr) {
        const fs::path out = m_Dir / ("child-" + mode + ".txt");
        // The prefix comes first, so a program such as setpriv can start the shell with changed
        // rights.
        std::vector<std::string> args = prefix;
        args.push_back("/bin/sh");
        args.push_back("-c");
        // $0 and $1 are the two arguments after this text: the program and the output file. exec
        // replaces the shell, so a kill hits the test program itself and leaves no orphan.
        args.push_back("exec \"$0\" --gtest_filter=PackagesChild.Run > \"$1\" 2>&1");
        // The link leads to the running binary, so parent and child are the same build.
        args.push_back(fs::read_symlink("/proc/self/exe").string());
        args.push_back(out.string());
        const int code =
            RunProcess(args,
                       {"VELDMARK_PACKAGES_CHILD=" + mode, "VELDMARK_DATA=" + (m_Dir / "data").string(),
                        "VELDMARK_URL=" + m_Server.Base("main", "DefaultPackage"),
                        "VELDMARK_KEY=" + Signing::ToHex(Keys().publicKey)},
                       30, nullptr, killWhen);
        if (status) *status = code;
        std::string results;
        // Other test output is ignored. Seven characters, the length of "RESULT ", are cut off:
        // "RESULT init " becomes "init ".
        std::istringstream lines(ReadFile(out));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("RESULT ", 0) == 0) results += line.substr(7) + "\n";
        return results;
    }

    // An ordinary user is bound by file permissions anyway; root needs setpriv for that.
    static bool CanDropPrivileges() { return ::geteuid() != 0 || fs::exists("/usr/bin/setpriv"); }
    static std::vector<std::string> WithoutOverride() {
        // Root passes permission checks by its capabilities, so a read-only folder would not stop
        // it. Taking these three away makes the mode bits count.
        if (::geteuid() != 0) return {};
        return {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner"};
    }
};

TEST_F(PackageProcesses, ASecondProcessOnTheSameDataFolderIsRefused) {
    // The fixture's own system is still running and holds the folder, so the child gets no further
    // than its first line.
    const std::string results = Child("locked");
    EXPECT_NE(
        results.find("init another process uses the data folder " + (m_Dir / "data" / "Packages").string()),
        std::string::npos)
        << results;
    // Once this process lets go, the folder is free.
    AssetSystem::Destroy();
    m_Server.Put("DefaultPackage", "package.version", "v1\n");
    m_Server.Publish(SampleWriter());
    const std::string free = Child("free");
    // Nothing after "init " means an empty error text, hence success.
    EXPECT_NE(free.find("init \n"), std::string::npos) << free;
    EXPECT_NE(free.find("download 1 none"), std::string::npos) << free;
}

TEST_F(PackageProcesses, AKilledDownloadResumesWithAValidCache) {
    Format::PackageWriter writer("DefaultPackage", "v1", 1);
    const std::string small =
        writer.AddFile(Pattern(500, 11), "", {}, {{"Assets/small", "", AssetKind::RawFile}}).FileName;
    const std::string big =
        writer.AddFile(Pattern(40000, 12), "", {}, {{"Assets/big", "", AssetKind::RawFile}}).FileName;
    m_Server.Publish(writer);
    // Holds the big file at half, 20000 of 40000 bytes, which gives the kill a fixed point.
    m_Server.Inject(big, Fault::Gate, 1);
    // Frees the data folder; the child would be refused otherwise.
    AssetSystem::Destroy();
    const fs::path part = PackageFolder() / "staging" / (big + ".40000.part");
    int status = 0;
    Child(
        "killed", {},
        [&] {
            // The error code form of file_size does not throw while the part file does not exist
            // yet. The kill waits until one file is complete and the other is half on disk.
            std::error_code ec;
            return m_Server.GateSent() > 0 && fs::exists(PackageFolder() / "files" / small) &&
                   fs::file_size(part, ec) == 20000;
        },
        &status);
    EXPECT_EQ(status, -1);  // killed mid-download
    EXPECT_EQ(fs::file_size(part), 20000u);

    // Started again: the cache holds only checked files, the part resumes.
    ASSERT_EQ(AssetSystem::Initialize(MakeSettings()), "");
    auto package = Initialised("DefaultPackage", nullptr, m_Server.Base("main", "DefaultPackage"),
                               m_Server.Base("main", "DefaultPackage"));
    ASSERT_EQ(Update(package), "");
    DownloadLog log;
    auto downloader = Downloader(package, log);
    // The small file was finished before the kill and is taken from the cache.
    EXPECT_EQ(downloader->TotalDownloadCount(), 1);
    downloader->BeginDownload();
    ASSERT_TRUE(Await(downloader));
    EXPECT_EQ(downloader->Status(), DownloaderStatus::Succeeded) << downloader->Error();
    const auto seen = m_Server.Seen(big);
    // The first request came from the killed child, the second from this process, which continues
    // at the 20000 bytes it found on disk.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].range, "bytes=20000-");
    EXPECT_EQ(Bytes(ReadFile(PackageFolder() / "files" / big)), Pattern(40000, 12));
    EXPECT_EQ(Bytes(ReadFile(PackageFolder() / "files" / small)), Pattern(500, 11));
}

TEST_F(PackageProcesses, AReadOnlyDataFolderFailsWithAClearError) {
    if (!CanDropPrivileges()) GTEST_SKIP() << "needs setpriv to drop root's override";
    m_Server.Publish(SampleWriter());
    // Manifest cached, version not saved; then the package folder is made read-only.
    auto package = Initialised("DefaultPackage", nullptr, m_Server.Base("main", "DefaultPackage"),
                               m_Server.Base("main", "DefaultPackage"));
    // With false no version file is written, but the manifest itself is cached, which the child
    // needs later.
    ASSERT_EQ(Update(package, false), "");
    AssetSystem::Destroy();
    // The empty name at the end means the package folder itself.
    for (const auto* sub : {"files", "staging", "manifests", "shipped", ""})
        fs::permissions(PackageFolder() / sub,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    const std::string cached = Child("readonly", WithoutOverride());
    EXPECT_NE(cached.find("manifest \n"), std::string::npos) << cached;  // read from the cache
    // The manifest came from the cache without a write, so the download is the first step to fail.
    EXPECT_NE(cached.find("download 0 "), std::string::npos) << cached;
    EXPECT_NE(cached.find("Permission denied"), std::string::npos) << cached;
    EXPECT_TRUE(fs::is_empty(PackageFolder() / "files"));

    // Not cached: the manifest request itself fails.
    fs::permissions(PackageFolder() / "manifests", fs::perms::owner_write, fs::perm_options::add);
    fs::remove(PackageFolder() / "manifests" / "package-v1.manifest");
    fs::permissions(PackageFolder() / "manifests", fs::perms::owner_write, fs::perm_options::remove);
    // Another mode name, so this run writes its own output file.
    const std::string uncached = Child("readonly2", WithoutOverride());
    EXPECT_NE(uncached.find("manifest cannot cache the manifest: cannot write"), std::string::npos)
        << uncached;
    EXPECT_NE(uncached.find("Permission denied"), std::string::npos) << uncached;
}

TEST_F(PackageProcesses, AFullDiskFailsTheDownloadAndLeavesNoCacheFile) {
    Format::PackageWriter writer("DefaultPackage", "v1", 1);
    const std::string big =
        writer.AddFile(Pattern(64000, 13), "", {}, {{"Assets/big", "", AssetKind::RawFile}}).FileName;
    m_Server.Publish(writer);
    AssetSystem::Destroy();
    const std::string results = Child("fullsize");
    // The manifest is written without trouble under the same limit, so the failure belongs to the
    // large file alone.
    EXPECT_NE(results.find("manifest \n"), std::string::npos) << results;
    // The message joins the stored file's name, the failing step and the system's own text for a
    // file over the size limit.
    EXPECT_NE(results.find("download 0 " + big + ": cannot write the staging file: File too large"),
              std::string::npos)
        << results;
    // An incomplete file must not appear where finished ones are kept, or a later start could take
    // it for cached.
    EXPECT_FALSE(fs::exists(PackageFolder() / "files" / big));
}

}  // namespace
}  // namespace PackageTests
