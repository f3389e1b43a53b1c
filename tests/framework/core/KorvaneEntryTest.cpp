/*
 * Checks the registry that creates framework modules on request, ticks them and shuts them down.
 * Sample modules, one class per priority number, append each update and shutdown to a shared list,
 * and the tests compare that list with the expected order. Three shared switches make a module
 * throw or request another one in the middle of a tick. Module types are registered once for the
 * whole suite, while the switches, the list and the live modules are cleared after each test.
 */
#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "framework/core/KorvaneEntry.h"
#include "framework/core/KorvaneException.h"
#include "framework/core/KorvaneLog.h"
#include "framework/core/ReferencePool.h"
#include "tests/framework/core/KorvaneMessage.h"
#include "tests/framework/core/PoolFixtures.h"

using Korvane::KorvaneEntry;
using Korvane::KorvaneException;
using Korvane::KorvaneModule;
using Korvane::TypeOf;
using KorvaneTest::KorvaneMessage;

namespace Korvane::EntrySample {

// What the modules did, in order: "update 100/" or "shutdown 70/Data".
std::vector<std::string> g_Calls;
// Only the module of priority 70 heeds this, so a shutdown can fail halfway through the order.
bool g_ThrowOnShutdown = false;
// Applies to every priority, since the check is in the shared constructor.
bool g_ThrowOnConstruct = false;
// Makes the module of priority 100 request the one of priority -1 from within its update.
bool g_CreateOnUpdate = false;

// Each number gives a separate interface with its own name. The names follow the pattern the
// lookup relies on: "IPrio70Manager" is served by the class named "Prio70Manager", the same name
// without its leading I.
template <int P>
class IPrioManager : public virtual Object {
public:
    static const Type& StaticType() {
        // Built once for each number and then kept, so its address can stand for the type.
        static const Type type =
            Type::Make<IPrioManager>("Korvane.EntrySample.IPrio" + Name() + "Manager", Type::Interface);
        return type;
    }
    // Spells out the sign, so that -10 becomes "Minus10" and the name has no hyphen in it.
    static std::string Name() { return P < 0 ? "Minus" + std::to_string(-P) : std::to_string(P); }
    virtual const std::string& InstanceName() const = 0;
};

template <int P>
class PrioManager final : public KorvaneModule, public IPrioManager<P> {
    KORVANE_CLASS_INLINE(PrioManager, "Korvane.EntrySample.Prio" + IPrioManager<P>::Name() + "Manager",
                         KorvaneModule, IPrioManager<P>)
public:
    PrioManager() {
        if (g_ThrowOnConstruct) throw std::runtime_error("cannot construct");
    }
    // Lets a test read the module's name through the interface, which is all GetModule returns.
    const std::string& InstanceName() const override { return ModuleName(); }

protected:
    int32_t Priority() const override { return P; }
    void Update(float e, float re) override;
    void Shutdown() override {
        // Recorded before the throw, so a failed shutdown still appears in the list.
        g_Calls.push_back("shutdown " + std::to_string(P) + "/" + ModuleName());
        if (g_ThrowOnShutdown && P == 70) throw std::runtime_error("shutdown failed");
    }
};

template <int P>
void PrioManager<P>::Update(float e, float re) {
    // Both times are added into one number: 0.25 and 0.5 are logged as "0.750000".
    g_Calls.push_back("update " + std::to_string(P) + "/" + ModuleName() + " " + std::to_string(e + re));
    if (g_CreateOnUpdate && P == 100) KorvaneEntry::GetModule<IPrioManager<-1>>();
}

// A registered class that does not implement the interface of its name.
class IStrayManager : public virtual Object {
public:
    static const Type& StaticType() {
        static const Type type =
            Type::Make<IStrayManager>("Korvane.EntrySample.IStrayManager", Type::Interface);
        return type;
    }
};
// Its name is the one derived from IStrayManager, so the lookup finds it, but the object cannot be
// converted to that interface.
class StrayManager final : public KorvaneModule {
    KORVANE_CLASS_INLINE(StrayManager, "Korvane.EntrySample.StrayManager", KorvaneModule)
protected:
    // Records nothing, so a stray module left in the registry does not disturb a later check for
    // an empty list.
    void Update(float, float) override {}
    void Shutdown() override {}
};

}  // namespace Korvane::EntrySample

namespace Other {
// Ends in the same name as a sample interface but lies outside the Korvane namespace, which is
// what the registry must refuse.
class IPrio0Manager : public virtual Korvane::Object {
public:
    static const Korvane::Type& StaticType() {
        static const Korvane::Type type =
            Korvane::Type::Make<IPrio0Manager>("Other.IPrio0Manager", Korvane::Type::Interface);
        return type;
    }
};
}  // namespace Other

namespace {

using namespace Korvane::EntrySample;

// Counts messages only; level and content are ignored.
struct Recorder : Korvane::KorvaneLog::ILogHelper {
    int calls = 0;
    void Log(Korvane::KorvaneLogLevel, const std::any&) override { ++calls; }
};

class KorvaneEntryTest : public ::testing::Test {
protected:
    // Runs once before the first test. The registrations survive Shutdown, since later tests can
    // still create these modules. Priority 5 is left out on purpose of the refusal test, which
    // needs an interface with no class behind it.
    static void SetUpTestSuite() {
        KorvaneEntry::RegisterModuleType(TypeOf<PrioManager<0>>());
        KorvaneEntry::RegisterModuleType(TypeOf<PrioManager<70>>());
        KorvaneEntry::RegisterModuleType(TypeOf<PrioManager<100>>());
        KorvaneEntry::RegisterModuleType(TypeOf<PrioManager<-10>>());
        KorvaneEntry::RegisterModuleType(TypeOf<PrioManager<-1>>());
        KorvaneEntry::RegisterModuleType(TypeOf<StrayManager>());
    }
    void SetUp() override { Reset(); }
    void TearDown() override {
        // Comes before the shutdown, because a switch left on would make the module of priority 70
        // throw during cleanup.
        Reset();
        KorvaneEntry::Shutdown();
    }
    static void Reset() {
        g_Calls.clear();
        g_ThrowOnShutdown = g_ThrowOnConstruct = g_CreateOnUpdate = false;
    }
};

}  // namespace

// A module is identified by its interface and its name together. Leaving the name out equals the
// empty name, and upper and lower case differ, so "Data" and "data" are two modules.
TEST_F(KorvaneEntryTest, OneInstancePerClassAndExactName) {
    auto* first = KorvaneEntry::GetModule<IPrioManager<0>>();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, KorvaneEntry::GetModule<IPrioManager<0>>(""));
    auto* data = KorvaneEntry::GetModule<IPrioManager<0>>("Data");
    auto* lower = KorvaneEntry::GetModule<IPrioManager<0>>("data");
    EXPECT_NE(first, data);
    EXPECT_NE(data, lower);
    EXPECT_EQ(data, KorvaneEntry::GetModule<IPrioManager<0>>("Data"));
    EXPECT_EQ("Data", data->InstanceName());
    EXPECT_EQ(&TypeOf<PrioManager<0>>(), &dynamic_cast<Korvane::Object*>(data)->GetType());
}

// Modules are requested out of order to show the sorting: higher priority ticks first, and equal
// ones keep the order of their creation, "first" before "second". Shutdown is the exact reverse,
// including the two equal ones.
TEST_F(KorvaneEntryTest, TicksByPriorityAndShutsDownInReverse) {
    KorvaneEntry::Update(1, 2);  // empty: nothing to do
    KorvaneEntry::GetModule<IPrioManager<0>>();
    KorvaneEntry::GetModule<IPrioManager<70>>("first");
    KorvaneEntry::GetModule<IPrioManager<100>>();
    KorvaneEntry::GetModule<IPrioManager<70>>("second");
    KorvaneEntry::GetModule<IPrioManager<-10>>();
    KorvaneEntry::Update(0.25f, 0.5f);
    KorvaneEntry::Shutdown();
    EXPECT_EQ((std::vector<std::string>{"update 100/ 0.750000", "update 70/first 0.750000",
                                        "update 70/second 0.750000", "update 0/ 0.750000",
                                        "update -10/ 0.750000", "shutdown -10/", "shutdown 0/",
                                        "shutdown 70/second", "shutdown 70/first", "shutdown 100/"}),
              g_Calls);

    // Afterwards the registry is empty and creates fresh modules.
    g_Calls.clear();
    KorvaneEntry::Update(0, 0);
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(KorvaneEntryTest, RefusesRequestsThatNameNoFrameworkModule) {
    // Being a registered module class is not enough; the request has to name an interface.
    EXPECT_EQ("You must get module by interface, but 'Korvane.EntrySample.Prio0Manager' is not.",
              KorvaneMessage([] { KorvaneEntry::GetModule<PrioManager<0>>(); }));
    EXPECT_EQ("You must get module by interface, but 'Korvane.KorvaneModule' is not.",
              KorvaneMessage([] { KorvaneEntry::GetModule<KorvaneModule>(); }));
    EXPECT_EQ("You must get a Korvane module, but 'Other.IPrio0Manager' is not.",
              KorvaneMessage([] { KorvaneEntry::GetModule<Other::IPrio0Manager>(); }));
    // The message shows the derived class name, Prio5Manager, not the interface that was asked
    // for.
    EXPECT_EQ("Can not find Korvane module type 'Korvane.EntrySample.Prio5Manager'.",
              KorvaneMessage([] { KorvaneEntry::GetModule<IPrioManager<5>>(); }));

    // A class of the derived name that does not implement the interface:
    // no module, although it stays registered.
    EXPECT_EQ(nullptr, KorvaneEntry::GetModule<IStrayManager>());
    EXPECT_THROW(KorvaneEntry::RegisterModuleType(TypeOf<PoolSample::Packet>()), std::invalid_argument);

    // A construction that fails registers nothing.
    g_ThrowOnConstruct = true;
    EXPECT_THROW(KorvaneEntry::GetModule<IPrioManager<100>>(), std::runtime_error);
    g_ThrowOnConstruct = false;
    // Had the failed module been kept, this tick would add "update 100/" to the list.
    KorvaneEntry::Update(0, 0);
    EXPECT_TRUE(g_Calls.empty());
}

// The new module changes the list while the tick walks it, so the walk fails before it reaches
// priority 0. The module is kept all the same: the next tick runs 100, 0 and then -1.
TEST_F(KorvaneEntryTest, ModuleCreatedDuringUpdateEndsThatTick) {
    KorvaneEntry::GetModule<IPrioManager<100>>();
    KorvaneEntry::GetModule<IPrioManager<0>>();
    g_CreateOnUpdate = true;
    EXPECT_THROW(KorvaneEntry::Update(0, 0), Korvane::InvalidOperationError);
    EXPECT_EQ((std::vector<std::string>{"update 100/ 0.000000"}), g_Calls);
    g_CreateOnUpdate = false;
    g_Calls.clear();
    KorvaneEntry::Update(0, 0);
    EXPECT_EQ((std::vector<std::string>{"update 100/ 0.000000", "update 0/ 0.000000", "update -1/ 0.000000"}),
              g_Calls);
}

TEST_F(KorvaneEntryTest, ShutdownClearsPoolsAndLogHelperUnlessAModuleFails) {
    Recorder recorder;
    // The recorder lives on the stack, and the successful shutdown further down detaches it before
    // it goes.
    Korvane::KorvaneLog::SetLogHelper(&recorder);
    Korvane::ReferencePool::Add<PoolSample::Packet>(1);

    // A failing shutdown stops there: the modules before it stay, and so do
    // the pools and the helper.
    KorvaneEntry::GetModule<IPrioManager<100>>();
    KorvaneEntry::GetModule<IPrioManager<70>>();
    KorvaneEntry::GetModule<IPrioManager<0>>();
    g_ThrowOnShutdown = true;
    EXPECT_THROW(KorvaneEntry::Shutdown(), std::runtime_error);
    // Shutdown begins with the lowest priority and stops at 70, so 100 is never reached.
    EXPECT_EQ((std::vector<std::string>{"shutdown 0/", "shutdown 70/"}), g_Calls);
    EXPECT_EQ(1, Korvane::ReferencePool::Count());
    EXPECT_EQ(&recorder, Korvane::KorvaneLog::LogHelper());

    g_ThrowOnShutdown = false;
    KorvaneEntry::Shutdown();
    KorvaneEntry::Shutdown();  // an empty registry still clears pools and helper
    EXPECT_EQ(0, Korvane::ReferencePool::Count());
    // With the helper gone the message goes nowhere, and the count stays at 0.
    Korvane::KorvaneLog::Error("{0}", 1);
    EXPECT_EQ(0, recorder.calls);
}
