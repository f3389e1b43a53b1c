/*
 * Pins down the behaviour of small value types, callback sets, tasks and pooled event arguments.
 * Failure cases often run through KorvaneMessage, which turns a thrown exception into its text, so
 * the refusal and the order of the checks show in one comparison. The event test follows an
 * argument from the pool through Raise to the handlers and back. It depends on the pool's static
 * state and therefore clears it on entry and at its end.
 */
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "framework/core/KorvaneDataSegment.h"
#include "framework/core/KorvaneEventArgs.h"
#include "framework/core/KorvaneException.h"
#include "framework/core/LoadResourceCallbacks.h"
#include "framework/core/TaskBase.h"
#include "framework/core/TypeNamePair.h"
#include "framework/core/Utility.h"
#include "framework/core/Variable.h"
#include "tests/framework/core/KorvaneMessage.h"
#include "tests/framework/core/PoolFixtures.h"

using Korvane::KorvaneDataSegment;
using Korvane::KorvaneException;
using Korvane::ReferencePool;
using Korvane::TypeNamePair;
using Korvane::TypeOf;
using KorvaneTest::KorvaneMessage;

namespace Korvane::RecordSample {

// The shape of every concrete event argument.
class LoadThingSuccessEventArgs final : public GameEventArgs {
    KORVANE_CLASS_INLINE(LoadThingSuccessEventArgs, "Korvane.RecordSample.LoadThingSuccessEventArgs",
                         GameEventArgs)
public:
    static constexpr int32_t EventId = 7;
    int32_t Id() const override { return EventId; }
    const std::string& ThingName() const noexcept { return m_ThingName; }
    const std::any& UserData() const noexcept { return m_UserData; }

    // Takes an object from the pool and moves the arguments into it. The raw pointer has to be
    // released to the pool later, which Raise does for an argument made by its factory.
    static LoadThingSuccessEventArgs* Create(std::string thingName, std::any userData) {
        auto* e = ReferencePool::Acquire<LoadThingSuccessEventArgs>();
        e->m_ThingName = std::move(thingName);
        e->m_UserData = std::move(userData);
        return e;
    }
    // Runs when the object goes back to the pool. Without the reset, a queued object would keep
    // the caller's user data alive until its next use.
    void Clear() override {
        m_ThingName.clear();
        m_UserData.reset();
    }

private:
    std::string m_ThingName;
    std::any m_UserData;
};

class CountingTask final : public TaskBase {
    KORVANE_CLASS_INLINE(CountingTask, "Korvane.RecordSample.CountingTask", TaskBase)
};

}  // namespace Korvane::RecordSample

namespace {

using Korvane::RecordSample::LoadThingSuccessEventArgs;

const Korvane::Type* PacketType() {
    return &TypeOf<PoolSample::Packet>();
}

}  // namespace

// A missing name and an empty name make the same key, so equality and hash must agree on them, and
// the text form has no trailing dot.
TEST(TypeNamePair, EqualityHashAndTextForm) {
    const TypeNamePair missingName(PacketType(), std::nullopt);
    const TypeNamePair emptyName(PacketType(), "");
    const TypeNamePair data(PacketType(), "Data");
    EXPECT_EQ(missingName, emptyName);
    EXPECT_EQ(missingName, TypeNamePair(PacketType()));
    EXPECT_EQ(missingName.Hash(), emptyName.Hash());
    // Names are compared with case, and the type counts too: neither "data" nor the same name on
    // Faulty matches.
    EXPECT_FALSE(data == TypeNamePair(PacketType(), "data"));
    EXPECT_FALSE(data == TypeNamePair(&TypeOf<PoolSample::Faulty>(), "Data"));
    EXPECT_EQ("Korvane.PoolSample.Packet", missingName.ToString());
    EXPECT_EQ("Korvane.PoolSample.Packet.Data", data.ToString());
    EXPECT_EQ("Korvane.PoolSample.Packet.Data", Korvane::Utility::Text::Format("{0}", data));
    const std::unordered_set<TypeNamePair> keys{missingName, emptyName, data};
    // Three keys go in, but missingName and emptyName collapse into one entry, which leaves 2.
    EXPECT_EQ(2u, keys.size());

    EXPECT_EQ("Type is invalid.", KorvaneMessage([] { TypeNamePair(nullptr, "Data"); }));
    EXPECT_EQ("Type is invalid.", KorvaneMessage([] { TypeNamePair().ToString(); }));
}

TEST(KorvaneDataSegment, EqualByDataIdentityAndCheckedAgainstTheData) {
    // The text has 12 characters: "1" at index 0, a tab at 1, "name" at 2 to 5, a tab at 6 and
    // "value" at 7 to 11.
    auto text = std::make_shared<const std::string>("1\tname\tvalue");
    // The same characters under another owner. Equality looks at which data object is shared, not
    // at its contents, so segments over this copy differ.
    auto sameText = std::make_shared<const std::string>(*text);
    EXPECT_EQ(KorvaneDataSegment(text, 2, 4), KorvaneDataSegment(text, 2, 4));
    EXPECT_FALSE(KorvaneDataSegment(text, 2, 4) == KorvaneDataSegment(sameText, 2, 4));
    EXPECT_FALSE(KorvaneDataSegment(text, 2, 4) == KorvaneDataSegment(text, 2, 5));
    EXPECT_EQ("name", KorvaneDataSegment(text, 2, 4).TextView());
    EXPECT_EQ(typeid(std::string), KorvaneDataSegment(text, 0, 1).DataType());

    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
    const KorvaneDataSegment tail(bytes, 1, 2);
    EXPECT_EQ(2, tail.BytesView()[0]);
    EXPECT_EQ(2u, tail.BytesView().size());
    EXPECT_EQ(typeid(std::vector<uint8_t>), tail.DataType());
    // A segment over bytes refuses the text view instead of reinterpreting the bytes.
    EXPECT_EQ("Data is invalid.", KorvaneMessage([&] { tail.TextView(); }));

    struct Case {
        KorvaneDataSegment::TextData data;
        int32_t offset, length;
        std::string message;
    };
    // Bounds are tested against the 12 characters. Offset 12 passes as an offset but leaves no
    // room, so the length is blamed; 13 lies past the end, so the offset is blamed. Offset 1 with
    // INT32_MAX would overflow a 32-bit signed sum, so the length must be compared with what
    // remains (12 - 1 = 11), not added to the offset in int32_t.
    const Case cases[] = {
        {text, 0, 1, "<no exception>"},
        {text, 0, 12, "<no exception>"},
        {text, 11, 1, "<no exception>"},
        {text, 0, 0, "Length is invalid."},
        {text, 0, -1, "Length is invalid."},
        {nullptr, -1, 0, "Data is invalid."},  // data is tested first
        {text, -1, 1, "Offset is invalid."},
        {text, 13, 1, "Offset is invalid."},  // outside the data: refused, not read
        {text, 12, 1, "Length is invalid."},
        {text, 11, 2, "Length is invalid."},
        {text, 1, INT32_MAX, "Length is invalid."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message, KorvaneMessage([&] { KorvaneDataSegment(c.data, c.offset, c.length); }))
            << c.offset << "," << c.length;
    }
    // The same end rule holds for bytes: offset 3 equals the size of 3, so no length of 1 fits.
    EXPECT_EQ("Length is invalid.", KorvaneMessage([&] { KorvaneDataSegment(bytes, 3, 1); }));
}

TEST(Variable, HoldsOneValueOfItsType) {
    Korvane::Variable<int32_t> number(5);
    // The same object seen through its untyped base, so a write on one side shows on the other.
    Korvane::Variable<>& untyped = number;
    EXPECT_EQ(typeid(int32_t), untyped.Type());
    EXPECT_EQ(5, std::any_cast<int32_t>(untyped.GetValue()));
    untyped.SetValue(std::any(int32_t{9}));
    EXPECT_EQ(9, number.Value());
    // The std::any must hold int32_t itself: the text "9" is not converted, and the failed cast
    // leaves the stored value alone.
    EXPECT_THROW(untyped.SetValue(std::any(std::string("9"))), std::bad_any_cast);
    EXPECT_EQ(9, number.Value());
    EXPECT_EQ("9", number.ToString());
    untyped.Reset();
    EXPECT_EQ(0, number.Value());

    Korvane::Variable<std::shared_ptr<std::string>> object;
    // A null pointer prints as a marker, while a set pointer prints what it points to.
    EXPECT_EQ("<Null>", object.ToString());
    object.Value(std::make_shared<std::string>("held"));
    EXPECT_EQ("held", object.ToString());
}

TEST(TaskBase, ClearAndInitialize) {
    Korvane::RecordSample::CountingTask task;
    task.Initialize(12, 3);
    task.Done(true);
    EXPECT_EQ(12, task.SerialId());
    EXPECT_EQ(3, task.Priority());
    // Initialize alone has to drop the done flag of the previous run, so a task can be reused
    // without a Clear in between.
    task.Initialize(13, 4);
    EXPECT_FALSE(task.Done());
    task.Done(true);
    task.Clear();
    EXPECT_EQ(0, task.SerialId());
    EXPECT_EQ(0, task.Priority());
    EXPECT_FALSE(task.Done());
    EXPECT_FALSE(task.Description().has_value());
    const Korvane::TaskInfo info(1, 2, Korvane::TaskStatus::Doing, "copying");
    EXPECT_EQ(Korvane::TaskStatus::Doing, info.Status());
    EXPECT_EQ("copying", info.Description());
}

TEST(KorvaneEvent, PooledArgumentGoesBackAlsoWhenAHandlerThrows) {
    // The exact counts below need a pool that starts empty.
    ReferencePool::ClearAll();
    Korvane::KorvaneEvent<LoadThingSuccessEventArgs> loadThingSuccess;
    // Nobody listens: no argument is made.
    loadThingSuccess.Raise(nullptr, [] { return LoadThingSuccessEventArgs::Create("a", 1); });
    // Raise takes a factory instead of a finished argument, so it can skip creation when there is
    // no subscriber; a count of 0 shows that Create never reached the pool.
    EXPECT_EQ(0, ReferencePool::Count());

    // Outlives the Raise call. Reading through it afterwards works because the released object
    // stays queued in the pool; after ClearAll it would dangle.
    const LoadThingSuccessEventArgs* seen = nullptr;
    std::vector<std::string> calls;
    auto first = loadThingSuccess.Subscribe([&](Korvane::Object*, const LoadThingSuccessEventArgs& e) {
        seen = &e;
        calls.push_back("first " + e.ThingName() + " " + std::to_string(std::any_cast<int>(e.UserData())));
    });
    loadThingSuccess.Subscribe([&](Korvane::Object*, const LoadThingSuccessEventArgs&) {
        calls.push_back("second");
        throw std::runtime_error("handler failed");
    });
    loadThingSuccess.Subscribe(
        [&](Korvane::Object*, const LoadThingSuccessEventArgs&) { calls.push_back("third"); });
    // Handlers run in order of subscription. The second one throws, so the third is skipped, and
    // the exception still reaches the caller of Raise once the argument is back in the pool.
    EXPECT_THROW(
        loadThingSuccess.Raise(nullptr, [] { return LoadThingSuccessEventArgs::Create("thing", 5); }),
        std::runtime_error);
    EXPECT_EQ((std::vector<std::string>{"first thing 5", "second"}), calls);
    ASSERT_NE(nullptr, seen);
    EXPECT_EQ("", seen->ThingName());  // cleared on its way back
    EXPECT_FALSE(seen->UserData().has_value());
    const auto infos = ReferencePool::GetAllReferencePoolInfos();
    ASSERT_EQ(1u, infos.size());
    // The one argument made for this event is no longer in use and sits in the queue.
    EXPECT_EQ(0, infos[0].UsingReferenceCount());
    EXPECT_EQ(1, infos[0].UnusedReferenceCount());

    // The subscription token works once; a repeated unsubscribe reports false and does not throw.
    EXPECT_TRUE(loadThingSuccess.Unsubscribe(first));
    EXPECT_FALSE(loadThingSuccess.Unsubscribe(first));
    EXPECT_EQ(LoadThingSuccessEventArgs::EventId, LoadThingSuccessEventArgs().Id());
    EXPECT_TRUE(TypeOf<Korvane::GameEventArgs>().IsAbstract());
    EXPECT_TRUE(TypeOf<LoadThingSuccessEventArgs>().IsSubclassOfOrSame(TypeOf<Korvane::IReference>()));
    ReferencePool::ClearAll();
}

TEST(LoadResourceCallbacks, ConstructorsKeepExactlyTheGivenCallbacks) {
    namespace R = Korvane::Resource;
    // The lambdas are stored under named callback types because those types choose the
    // constructor: a second argument may be the failure, update or dependency callback.
    const R::LoadAssetSuccessCallback success = [](const std::string&, const std::any&, float,
                                                   const std::any&) {};
    const R::LoadAssetFailureCallback failure = [](const std::string&, R::LoadResourceStatus,
                                                   const std::string&, const std::any&) {};
    const R::LoadAssetUpdateCallback update = [](const std::string&, float, const std::any&) {};
    const R::LoadAssetDependencyAssetCallback dependency = [](const std::string&, const std::string&, int32_t,
                                                              int32_t, const std::any&) {};
    struct Case {
        R::LoadAssetCallbacks set;
        bool failure, update, dependency;
    };
    const Case cases[] = {
        {R::LoadAssetCallbacks(success), false, false, false},
        {R::LoadAssetCallbacks(success, failure), true, false, false},
        {R::LoadAssetCallbacks(success, update), false, true, false},
        {R::LoadAssetCallbacks(success, dependency), false, false, true},
        {R::LoadAssetCallbacks(success, failure, update), true, true, false},
        {R::LoadAssetCallbacks(success, failure, dependency), true, false, true},
        {R::LoadAssetCallbacks(success, failure, update, dependency), true, true, true},
    };
    // Success is present in every set. The three flags tell which others were passed, so a
    // callback stored in the wrong slot shows up as one unexpected true and one unexpected false.
    for (const auto& c : cases) {
        EXPECT_TRUE(static_cast<bool>(c.set.LoadAssetSuccessCallback()));
        EXPECT_EQ(c.failure, static_cast<bool>(c.set.LoadAssetFailureCallback()));
        EXPECT_EQ(c.update, static_cast<bool>(c.set.LoadAssetUpdateCallback()));
        EXPECT_EQ(c.dependency, static_cast<bool>(c.set.LoadAssetDependencyAssetCallback()));
    }
    // The success callback is mandatory in the longest and the shortest form alike, whether it is
    // missing as nullptr or as an empty callback.
    EXPECT_EQ("Load asset success callback is invalid.",
              KorvaneMessage([&] { R::LoadAssetCallbacks(nullptr, failure, update, dependency); }));
    EXPECT_EQ("Load asset success callback is invalid.",
              KorvaneMessage([&] { R::LoadAssetCallbacks(R::LoadAssetSuccessCallback()); }));

    const R::LoadBinarySuccessCallback binarySuccess = [](const std::string&, const R::BinaryData&, float,
                                                          const std::any&) {};
    EXPECT_FALSE(static_cast<bool>(R::LoadBinaryCallbacks(binarySuccess).LoadBinaryFailureCallback()));
    // The failure callback written for assets is accepted by the binary set as well.
    EXPECT_TRUE(
        static_cast<bool>(R::LoadBinaryCallbacks(binarySuccess, failure).LoadBinaryFailureCallback()));
    EXPECT_EQ("Load binary success callback is invalid.",
              KorvaneMessage([&] { R::LoadBinaryCallbacks(R::LoadBinarySuccessCallback(), failure); }));

    // Both enums are formatted by name, not by number.
    EXPECT_EQ("status 'NotExist', 'Binary'",
              Korvane::Utility::Text::Format("status '{0}', '{1}'", R::LoadResourceStatus::NotExist,
                                             R::HasAssetResult::Binary));
    // Ties the number 5 to its name, so reordering the enum values would be noticed here.
    EXPECT_EQ("AssetError", R::ToString(static_cast<R::LoadResourceStatus>(5)));
}
