// The code-module runtime against real modules built by this build, loaded
// from their bytes into this program (a module host).
#include "platform/hotupdate/HotUpdate.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "platform/crashreport/CrashReport.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/SceneDescription.h"
#include "platform/hotupdate/ModuleImage.h"
#include "platform/hotupdate/SupplementFormat.h"
#include "platform/packages/ContentNames.h"
#include "platform/packages/Signing.h"
#include "tests/platform/engine/EngineTestSupport.h"
#include "tests/support/Files.h"

using TestSupport::ReadFileBytes;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Code = HotUpdate::LoadImageErrorCode;
using HotUpdate::HotUpdateError;

// Loads a one-object scene with a probe of that value; the probe logs on waking.
std::vector<std::string> RunProbeScene(int value) {
    // The capture starts before the engine exists, so nothing that loading or stepping logs can
    // slip past it. Callers compare the returned list as a whole, so an extra line fails them as
    // much as a missing one.
    Engine::LogCapture log;
    EngineTest::FakeRuntime engine;
    // The value is pasted into the JSON as a bare number: 42 gives "fields": {"value": 42}, which
    // the scene hands to the field the module registered under the name "value".
    auto parsed = Engine::SceneDescription::Parse(
        R"({"name": "Probe", "objects": [{"name": "P", "components": [{"type": "HotUpdateTest.Probe", "fields": {"value": )" +
        std::to_string(value) + "}}]}]}");
    // An ASSERT cannot stand here, because it returns without a value and this function returns a
    // list. The failure is recorded instead, and the empty list then fails the caller's comparison
    // too.
    EXPECT_TRUE(parsed.scene) << parsed.error;
    if (!parsed.scene) return {};
    engine.Load(std::move(parsed.scene));
    engine.Step();
    return log.Texts();
}

// Modules stay loaded for the life of the process, so every case runs in a
// child process of its own and sees no module of another case.
class HotUpdateTest : public ::testing::Test {
protected:
    // A failed expectation inside the child is not seen by the parent, so the child turns it into
    // its exit code: 0 for success, 1 for any failure. An ASSERT that fails leaves only the body,
    // and HasFailure still reports it. Whatever the body loads, registers or changes ends with the
    // child, so nothing can be handed back through captured variables.
    template <class Body>
    static void InChild(Body body) {
        EXPECT_EXIT(
            {
                body();
                std::exit(::testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }

    // Both images are read anew for each test, in the parent, before any child starts. The bodies
    // capture them by reference.
    const std::vector<uint8_t> a = ReadFileBytes(PROBE_A);
    const std::vector<uint8_t> b = ReadFileBytes(PROBE_B);
};

TEST_F(HotUpdateTest, ModuleFromBytesRegistersItsTypesAndAScenePlaysThem) {
    InChild([&] {
        // Catches a missing or cut module file here, before the later checks would fail in less
        // telling ways.
        ASSERT_GT(a.size(), 1000u);
        // The type must be unknown beforehand, or finding it later would not prove that the module
        // registered it.
        EXPECT_EQ(Engine::ComponentRegistry::Find("HotUpdateTest.Probe"), nullptr);

        Engine::LogCapture log;
        const HotUpdate::ModuleHandle handle = HotUpdate::LoadModule(a, "probe_a.so");
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle.fileName, "probe_a.so");
        // regex_match has to cover the whole text, so the id is exactly 40 lowercase hex digits,
        // the text form of 20 bytes.
        EXPECT_TRUE(std::regex_match(handle.buildId, std::regex("[0-9a-f]{40}"))) << handle.buildId;
        EXPECT_EQ(handle.contentVersion, "7.a");
        // The order matters: the module's static initialiser logs while the load is still running,
        // and the runtime adds its own line once the load has succeeded.
        EXPECT_THAT(log.Texts(),
                    ElementsAre("probe a registered", "Loaded code module probe_a.so (build id " +
                                                          handle.buildId + ", content version 7.a)"));
        EXPECT_EQ(Engine::ComponentRegistry::OwnerOf("HotUpdateTest.Probe"),
                  "'probe_a.so' (build " + handle.buildId + ")");
        // Contains, not an exact list, since the crash report may carry attributes that have
        // nothing to do with modules.
        EXPECT_THAT(CrashReport::CurrentAttributes(),
                    ::testing::Contains(std::pair<std::string, std::string>(
                        "code_module.probe_a.so", "build id " + handle.buildId + ", content version 7.a")));

        EXPECT_THAT(RunProbeScene(42), ElementsAre("probe a awake 42"));

        // The module holds no copy of the host's registry: it uses this program's.
        EXPECT_EQ(dlsym(const_cast<void*>(handle.native),
                        "_ZN6Engine17ComponentRegistry4FindESt17basic_string_viewIcSt11char_traitsIcEE"),
                  nullptr);
        // This is the counterpart that gives the lookup above its meaning. If the mangled name
        // were misspelt, the module lookup would return null for the wrong reason, and this one
        // would fail and show it.
        EXPECT_NE(dlsym(RTLD_DEFAULT,
                        "_ZN6Engine17ComponentRegistry4FindESt17basic_string_viewIcSt11char_traitsIcEE"),
                  nullptr);
    });
}

TEST_F(HotUpdateTest, SameBytesGiveTheSameHandleAndRunTheirInitialisersOnce) {
    InChild([&] {
        const auto first = HotUpdate::LoadModule(a, "probe_a.so");
        // Begins after the first load, so the lines of that load are not counted and the capture
        // must stay empty.
        Engine::LogCapture log;
        const auto keys = Signing::GenerateKeyPair();
        const auto signedBytes =
            Signing::SignCodeFile(Content::CodePackageName, "probe_a.so", a, keys.secretKey);
        // The signed bytes differ from the plain ones by what signing adds, yet must lead to the
        // same handle. A module is thus recognised by something other than equality of the whole
        // byte sequence.
        for (const auto& bytes : {a, signedBytes}) {
            const auto again = HotUpdate::LoadModule(bytes, "probe_a.so");
            EXPECT_EQ(again.native, first.native);
            EXPECT_EQ(again.buildId, first.buildId);
        }
        EXPECT_TRUE(log.Texts().empty()) << "no second registration, no second load line";
    });
}

TEST_F(HotUpdateTest, AnotherModuleReplacesATypeWithAWarningAndNewScenesPlayItsCode) {
    InChild([&] {
        const auto first = HotUpdate::LoadModule(a, "probe_a.so");
        EXPECT_THAT(RunProbeScene(1), ElementsAre("probe a awake 1"));

        Engine::LogCapture log;
        // Both modules register the same type name, so the second takes it over while the first
        // stays loaded with a handle of its own. The warning names both builds, which tells the
        // two owners apart.
        const auto second = HotUpdate::LoadModule(b, "probe_b.so");
        EXPECT_NE(second.native, first.native);
        EXPECT_NE(second.buildId, first.buildId);
        EXPECT_THAT(log.Texts(Engine::LogLevel::Warning),
                    ElementsAre("Component type 'HotUpdateTest.Probe' of module 'probe_a.so' (build " +
                                first.buildId + ") is replaced by module 'probe_b.so' (build " +
                                second.buildId + ")"));
        // Same scene text as before apart from the value; only the module that answers to the type
        // name has changed.
        EXPECT_THAT(RunProbeScene(2), ElementsAre("probe b awake 2"));
    });
}

TEST_F(HotUpdateTest, BytesThatAreNoModuleRaiseTheErrorAndLeaveTheProcessWorking) {
    InChild([&] {
        // Gives the first size bytes of the good module, so each cut image is valid up to the
        // point where it ends.
        auto cut = [&](size_t size) {
            return std::vector<uint8_t>(a.begin(), a.begin() + static_cast<ptrdiff_t>(size));
        };
        std::vector<uint8_t> notElf = a;
        // Byte 1 is the 'E' of the ELF magic. The length stays that of the good module, so this
        // case can only fail on the header.
        notElf[1] = 'X';
        // The reasons tell apart who has to notice the damage: too few bytes for a header, a wrong
        // header, a file that ends early, and a complete module whose symbol this program cannot
        // supply. Sixty-four bytes is exactly one 64-bit ELF header, which is why that case counts
        // as truncated and not as too short.
        const struct {
            const char* label;
            std::vector<uint8_t> bytes;
            const char* reason;
        } cases[] = {
            {"empty", {}, "file too short"},
            {"text", {'h', 'e', 'l', 'l', 'o'}, "file too short"},
            {"no ELF magic", notElf, "invalid ELF header"},
            {"ELF header only", cut(64), "truncated"},
            {"cut in the middle", cut(a.size() / 2), "truncated"},
            {"last byte missing", cut(a.size() - 1), "truncated"},
            {"built for another host", ReadFileBytes(PROBE_C),
             "undefined symbol: _Z26FunctionOfAnotherHostBuildv"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            try {
                HotUpdate::LoadModule(c.bytes, "broken.so");
                ADD_FAILURE() << "loaded";
            } catch (const HotUpdateError& error) {
                EXPECT_THAT(error.what(), HasSubstr("Cannot load code module 'broken.so': "));
                EXPECT_THAT(error.what(), HasSubstr(c.reason));
            }
        }
        // The module built for another host registers its type before it calls the missing
        // function. Finding no type here therefore shows that the load failed before any of its
        // initialisers ran.
        EXPECT_EQ(Engine::ComponentRegistry::Find("HotUpdateTest.Probe"), nullptr);
        // A refused load leaves nothing behind: the good module still loads.
        HotUpdate::LoadModule(a, "probe_a.so");
        EXPECT_THAT(RunProbeScene(3), ElementsAre("probe a awake 3"));
    });
}

TEST_F(HotUpdateTest, DifferingDigestRefusesTheNextLoadOnly) {
    InChild([&] {
        namespace S = HotUpdate::Supplement;
        const auto mode = HotUpdate::HomologousImageMode::SuperSet;
        std::vector<uint8_t> malformed = S::Write(9);
        // Byte 8 is the first letter of the role's file name. Changing it without renewing the
        // checksum makes the bytes malformed, not merely unknown.
        malformed[8] ^= 1;
        const auto unknown =
            S::Write(S::Contents{"platform_kit.meta", "platform_kitten", S::HostRoles()[9].digest});
        S::Digest other = S::HostRoles()[9].digest;
        // One flipped bit in the last digest byte is enough. Write computes a fresh checksum for
        // these contents, so the digest is the only thing wrong.
        other[31] ^= 1;
        const auto differing = S::Write(S::Contents{"platform_kit.meta", "platform_kit", other});

        EXPECT_EQ(HotUpdate::LoadMetadataForAOTAssembly(malformed, mode), Code::BAD_IMAGE_FORMAT);
        EXPECT_EQ(HotUpdate::LoadMetadataForAOTAssembly(unknown, mode), Code::UNKNOWN_LIBRARY);
        for (size_t i = 0; i < Content::AOTMetaAssemblyFiles.size(); ++i)
            EXPECT_EQ(HotUpdate::LoadMetadataForAOTAssembly(S::Write(i), mode), Code::OK);
        // Refusals of other kinds let the module load.
        const auto loaded = HotUpdate::LoadModule(a, "probe_a.so");

        // From here on a refusal is pending. The matching supplement that follows returns OK but
        // does not lift it, as the next load shows.
        EXPECT_EQ(HotUpdate::LoadMetadataForAOTAssembly(differing, mode), Code::DIGEST_DIFFERS);
        EXPECT_EQ(
            HotUpdate::LoadMetadataForAOTAssembly(S::Write(9), HotUpdate::HomologousImageMode::Consistent),
            Code::OK);
        // Refused even though the bytes are loaded already.
        try {
            HotUpdate::LoadModule(a, "probe_a.so");
            ADD_FAILURE() << "loaded";
        } catch (const HotUpdateError& error) {
            EXPECT_STREQ(error.what(),
                         "Code module 'probe_a.so' refused: its metadata supplements were built for another "
                         "build of this host");
        }
        // The refusal was used up by the load above, so this one succeeds and returns the handle
        // from before it.
        EXPECT_EQ(HotUpdate::LoadModule(a, "probe_a.so").native, loaded.native);
    });
}

TEST_F(HotUpdateTest, FileNameLongerThanAMemoryFileNameStillLoads) {
    const std::string longName(300, 'n');
    // Linux limits the name of a memory file to 249 bytes. The handle must still carry all 300
    // characters, not a shortened form.
    InChild([&] { EXPECT_EQ(HotUpdate::LoadModule(a, longName).fileName, longName); });
}

// Needs no child process, because inspecting loads nothing; the registry check confirms it. The
// cuts begin at 64 bytes, where a whole header is present, and advance by 97, an odd step that
// lands on varying alignments without trying every size.
TEST_F(HotUpdateTest, NotesAreReadFromTheBytesWithoutLoadingThem) {
    const auto image = HotUpdate::ModuleImage::Inspect(a);
    EXPECT_EQ(image.refusal, "");
    EXPECT_EQ(image.contentVersion, "7.a");
    EXPECT_EQ(image.buildId.size(), 40u);
    EXPECT_NE(image.buildId, HotUpdate::ModuleImage::Inspect(ReadFileBytes(PROBE_B)).buildId);
    EXPECT_EQ(Engine::ComponentRegistry::Find("HotUpdateTest.Probe"), nullptr) << "no module code ran";
    // Every cut of the image is noticed before it reaches the loader.
    for (size_t size = 64; size < a.size(); size += 97)
        EXPECT_THAT(HotUpdate::ModuleImage::Inspect(std::span(a).first(size)).refusal, HasSubstr("truncated"))
            << size;
}

}  // namespace
