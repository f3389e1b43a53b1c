/*
 * Checks the bookkeeping of the reference pool: which object an acquire returns, what the counters
 * read afterwards, and what a refused or failed request leaves behind. The tests drive the static
 * pool functions and then compare a snapshot taken by CountersOf. A released object is cleared and
 * queued, and an acquire takes the oldest queued object before it constructs a new one. Pools and
 * the strict flag are static, so the fixture resets them before and after each test.
 */
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "framework/core/KorvaneException.h"
#include "framework/core/ReferencePool.h"
#include "tests/framework/core/KorvaneMessage.h"
#include "tests/framework/core/PoolFixtures.h"

using Korvane::KorvaneException;
using Korvane::ReferencePool;
using Korvane::TypeOf;
using KorvaneTest::KorvaneMessage;
using PoolSample::Packet;

namespace {

// Unused, using, acquire, release, add, remove.
using Counters = std::array<int32_t, 6>;

// Matches pools by the address of their Type and never creates one. A missing pool records a test
// failure but returns six zeros, so a comparison with zeros can succeed while the test still
// fails.
Counters CountersOf(const Korvane::Type& type) {
    for (const auto& info : ReferencePool::GetAllReferencePoolInfos()) {
        if (&info.Type() == &type) {
            return {info.UnusedReferenceCount(),  info.UsingReferenceCount(), info.AcquireReferenceCount(),
                    info.ReleaseReferenceCount(), info.AddReferenceCount(),   info.RemoveReferenceCount()};
        }
    }
    ADD_FAILURE() << "no pool for " << type.FullName();
    return {};
}

class ReferencePoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReferencePool::ClearAll();
        ReferencePool::EnableStrictCheck(false);
    }
    void TearDown() override {
        ReferencePool::ClearAll();
        ReferencePool::EnableStrictCheck(false);
        // The flag is static: left true, it would make Faulty constructions in later tests throw.
        PoolSample::Faulty::s_Throw = false;
    }
};

}  // namespace

TEST_F(ReferencePoolTest, ReusesReleasedObjectsFirstInFirstOut) {
    Packet* a = ReferencePool::Acquire<Packet>();
    EXPECT_EQ(1, ReferencePool::Count());
    // The queue was empty, so the pool had to make the object. That counts as an add although Add
    // was not called: 1 in use, 1 acquired, 1 added.
    EXPECT_EQ((Counters{0, 1, 1, 0, 1, 0}), CountersOf(TypeOf<Packet>()));

    a->text = "filled";
    a->number = 7;
    ReferencePool::Release(a);
    EXPECT_EQ((Counters{1, 0, 1, 1, 1, 0}), CountersOf(TypeOf<Packet>()));
    // Served from the queue, so the same object comes back with its fields cleared and the add
    // count stays at 1.
    Packet* again = ReferencePool::Acquire<Packet>();
    EXPECT_EQ(a, again);
    EXPECT_EQ("", again->text);
    EXPECT_EQ(0, again->number);

    // The first object is held and the queue is empty, so this constructs a second one.
    Packet* b = ReferencePool::Acquire<Packet>();
    ReferencePool::Release(a);
    ReferencePool::Release(b);
    EXPECT_EQ(a, ReferencePool::Acquire<Packet>());
    // The class-value form serves the same pool.
    EXPECT_EQ(b, ReferencePool::Acquire(&TypeOf<Packet>()));
    // Five acquires (a, a, b, a, b) less three releases (a, a, b) leave 2 in use, with just two
    // objects ever made.
    EXPECT_EQ((Counters{0, 2, 5, 3, 2, 0}), CountersOf(TypeOf<Packet>()));
    ReferencePool::Release(a);
    ReferencePool::Release(b);
}

TEST_F(ReferencePoolTest, RepeatReleaseQueuesOnce) {
    for (bool strict : {true, false}) {
        SCOPED_TRACE(strict);
        ReferencePool::ClearAll();
        ReferencePool::EnableStrictCheck(strict);
        Packet* packet = ReferencePool::Acquire<Packet>();
        ReferencePool::Release(packet);
        packet->text = "touched after release";
        // The packet is already queued. Strict mode throws and the other mode returns quietly, but
        // both clear it again, keep the release count at 1 and leave a single queue entry.
        const std::string message = KorvaneMessage([&] { ReferencePool::Release(packet); });
        EXPECT_EQ(strict ? "The reference has been released." : "<no exception>", message);
        EXPECT_EQ("", packet->text);  // cleared again
        EXPECT_EQ((Counters{1, 0, 1, 1, 1, 0}), CountersOf(TypeOf<Packet>()));
        // Two takers never share an object.
        Packet* first = ReferencePool::Acquire<Packet>();
        // The single queue entry went to first, so this one has to be constructed. A second entry
        // for the same packet would have been handed out here.
        Packet* second = ReferencePool::Acquire<Packet>();
        EXPECT_NE(first, second);
        ReferencePool::Release(first);
        ReferencePool::Release(second);
    }
}

TEST_F(ReferencePoolTest, ClassValueRequestsAreCheckedInStrictMode) {
    const Korvane::Type* abstract = &TypeOf<PoolSample::AbstractRecord>();
    const Korvane::Type* notPoolable = &TypeOf<PoolSample::NotPoolable>();
    struct Case {
        bool strict;
        const Korvane::Type* type;
        std::string message;
    };
    // A null type is refused in both modes, with slightly different messages. The abstract and
    // non-poolable types are listed for strict mode alone, since the other mode lets them through
    // to construction.
    const Case cases[] = {
        {true, nullptr, "Reference type is invalid."},
        {false, nullptr, "ReferenceType is invalid."},
        {true, abstract, "Reference type is not a non-abstract class type."},
        {true, &TypeOf<Korvane::IReference>(), "Reference type is not a non-abstract class type."},
        {true, notPoolable, "Reference type 'Korvane.PoolSample.NotPoolable' is invalid."},
    };
    for (const auto& c : cases) {
        ReferencePool::EnableStrictCheck(c.strict);
        EXPECT_EQ(c.message, KorvaneMessage([&] { static_cast<void>(ReferencePool::Acquire(c.type)); }));
        EXPECT_EQ(c.message, KorvaneMessage([&] { ReferencePool::Add(c.type, 1); }));
        EXPECT_EQ(c.message, KorvaneMessage([&] { ReferencePool::Remove(c.type, 1); }));
        EXPECT_EQ(c.message, KorvaneMessage([&] { ReferencePool::RemoveAll(c.type); }));
    }
    // The type is checked before a pool is looked up or made, so the refused requests leave no
    // empty pools behind.
    EXPECT_EQ(0, ReferencePool::Count());

    // Without strict mode only the construction fails, and counts nothing.
    ReferencePool::EnableStrictCheck(false);
    // Unchecked requests get as far as creation. The abstract class cannot be instantiated, while
    // a NotPoolable object can be made but does not cast to IReference, hence the two exception
    // types.
    EXPECT_THROW(static_cast<void>(ReferencePool::Acquire(abstract)), std::logic_error);
    EXPECT_THROW(static_cast<void>(ReferencePool::Acquire(notPoolable)), std::bad_cast);
    // Both pools came into being before the failure, so CountersOf finds them, with zeros
    // throughout.
    EXPECT_EQ((Counters{0, 0, 0, 0, 0, 0}), CountersOf(*abstract));
    EXPECT_EQ((Counters{0, 0, 0, 0, 0, 0}), CountersOf(*notPoolable));

    for (bool strict : {true, false}) {
        ReferencePool::EnableStrictCheck(strict);
        EXPECT_EQ("Reference is invalid.", KorvaneMessage([] { ReferencePool::Release(nullptr); }));
    }
}

TEST_F(ReferencePoolTest, AddAndRemoveCountObjectsIntoAndOutOfTheQueue) {
    // The static counter runs on across tests, so only the difference from here is meaningful.
    const int destroyedBefore = Packet::s_Destroyed;
    // Zero is a legal count: it creates the pool but no object.
    ReferencePool::Add<Packet>(0);
    ReferencePool::Remove<Packet>(0);
    EXPECT_EQ((Counters{0, 0, 0, 0, 0, 0}), CountersOf(TypeOf<Packet>()));

    ReferencePool::Add<Packet>(3);
    ReferencePool::Add(&TypeOf<Packet>(), 2);
    EXPECT_EQ((Counters{5, 0, 0, 0, 5, 0}), CountersOf(TypeOf<Packet>()));
    ReferencePool::Remove<Packet>(2);
    EXPECT_EQ((Counters{3, 0, 0, 0, 5, 2}), CountersOf(TypeOf<Packet>()));
    // With 3 objects queued, a request for 10 removes 3, and the removed total goes from 2 to 5
    // instead of 12.
    ReferencePool::Remove(&TypeOf<Packet>(), 10);  // only what is queued
    EXPECT_EQ((Counters{0, 0, 0, 0, 5, 5}), CountersOf(TypeOf<Packet>()));
    EXPECT_EQ(destroyedBefore + 5, Packet::s_Destroyed);

    ReferencePool::Add<Packet>(2);
    ReferencePool::RemoveAll<Packet>();
    EXPECT_EQ((Counters{0, 0, 0, 0, 7, 7}), CountersOf(TypeOf<Packet>()));

    // A negative count is refused before anything happens.
    EXPECT_EQ("Count is invalid.", KorvaneMessage([] { ReferencePool::Add<Packet>(-1); }));
    EXPECT_EQ("Count is invalid.", KorvaneMessage([] { ReferencePool::Remove<Packet>(-1); }));
    EXPECT_EQ("Count is invalid.", KorvaneMessage([] { ReferencePool::Add(&TypeOf<Packet>(), -3); }));
    // Faulty has no pool at this point, and the refused count must not create one; the pool count
    // of 1 below depends on that.
    EXPECT_EQ("Count is invalid.",
              KorvaneMessage([] { ReferencePool::Remove(&TypeOf<PoolSample::Faulty>(), -3); }));
    EXPECT_EQ((Counters{0, 0, 0, 0, 7, 7}), CountersOf(TypeOf<Packet>()));
    EXPECT_EQ(1, ReferencePool::Count());
}

TEST_F(ReferencePoolTest, ThrowingConstructionLeavesCountersAsTheyWere) {
    // The pool of a first request still comes into being.
    PoolSample::Faulty::s_Throw = true;
    EXPECT_THROW(ReferencePool::Add<PoolSample::Faulty>(2), std::runtime_error);
    EXPECT_EQ(1, ReferencePool::Count());
    EXPECT_EQ((Counters{0, 0, 0, 0, 0, 0}), CountersOf(TypeOf<PoolSample::Faulty>()));
    PoolSample::Faulty::s_Throw = false;

    ReferencePool::Add<PoolSample::Faulty>(1);
    // Takes the object that Add queued. The queue is now empty, so the following acquires must
    // construct and therefore throw.
    auto* kept = ReferencePool::Acquire<PoolSample::Faulty>();
    PoolSample::Faulty::s_Throw = true;
    EXPECT_THROW(static_cast<void>(ReferencePool::Acquire<PoolSample::Faulty>()), std::runtime_error);
    EXPECT_THROW(static_cast<void>(ReferencePool::Acquire(&TypeOf<PoolSample::Faulty>())),
                 std::runtime_error);
    EXPECT_THROW(ReferencePool::Add<PoolSample::Faulty>(3), std::runtime_error);
    // The three failures left no trace: one add, one acquire and one object in use, as before
    // them.
    EXPECT_EQ((Counters{0, 1, 1, 0, 1, 0}), CountersOf(TypeOf<PoolSample::Faulty>()));
    ReferencePool::Release(kept);
    EXPECT_EQ(kept, ReferencePool::Acquire<PoolSample::Faulty>());  // reuse needs no construction
    ReferencePool::Release(kept);
}

TEST_F(ReferencePoolTest, ClearAllForgetsPoolsAndDropsQueuedObjects) {
    EXPECT_TRUE(ReferencePool::GetAllReferencePoolInfos().empty());
    Packet* held = ReferencePool::Acquire<Packet>();
    ReferencePool::Add<Packet>(2);
    ReferencePool::Add<PoolSample::Faulty>(1);
    auto infos = ReferencePool::GetAllReferencePoolInfos();
    ASSERT_EQ(2u, infos.size());
    // Pools are listed in the order of their first use: Packet, then Faulty. After the clear below
    // Faulty is used first, and the order turns round.
    EXPECT_EQ(&TypeOf<Packet>(), &infos[0].Type());
    EXPECT_EQ(&TypeOf<PoolSample::Faulty>(), &infos[1].Type());

    const int destroyedBefore = Packet::s_Destroyed;
    ReferencePool::ClearAll();
    // The two queued packets are destroyed, while the held one stays alive with its holder.
    EXPECT_EQ(destroyedBefore + 2, Packet::s_Destroyed);
    EXPECT_EQ(0, ReferencePool::Count());
    EXPECT_TRUE(ReferencePool::GetAllReferencePoolInfos().empty());

    // The held object goes into the new pool, which starts from zero.
    ReferencePool::Add<PoolSample::Faulty>(1);
    ReferencePool::Release(held);
    infos = ReferencePool::GetAllReferencePoolInfos();
    ASSERT_EQ(2u, infos.size());
    EXPECT_EQ(&TypeOf<PoolSample::Faulty>(), &infos[0].Type());
    // The new pool never saw this object being acquired, so its use count is 0 acquires minus 1
    // release, or -1. A release does not count as an add either.
    EXPECT_EQ((Counters{1, -1, 0, 1, 0, 0}), CountersOf(TypeOf<Packet>()));
    EXPECT_EQ(held, ReferencePool::Acquire<Packet>());
    ReferencePool::Release(held);
}

TEST_F(ReferencePoolTest, ScopedObjectGoesBackWhenAnExceptionPasses) {
    Packet* seen = nullptr;
    try {
        // The handle's destructor releases the packet during unwinding, before the catch block is
        // entered.
        auto packet = ReferencePool::AcquireScoped<Packet>();
        seen = packet.get();
        packet->text = "event";
        throw std::runtime_error("handler failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ((Counters{1, 0, 1, 1, 1, 0}), CountersOf(TypeOf<Packet>()));
    EXPECT_EQ(seen, ReferencePool::Acquire<Packet>());
    EXPECT_EQ("", seen->text);
    ReferencePool::Release(seen);
}

// The pool's own objects each fill cache lines of their own, so threads on
// different classes never write to one line; objects made elsewhere with
// plain new and handed to the pool are freed the way they were made (the
// sanitizer build checks the pairing).
TEST_F(ReferencePoolTest, OwnObjectsKeepToTheirCacheLinesAndEveryObjectIsFreedAsMade) {
    constexpr uintptr_t line = 64;
    std::vector<Korvane::IReference*> made;
    // Alternating the classes makes neighbouring allocations belong to different pools, where a
    // shared line would show.
    for (int i = 0; i < 4; ++i) {
        made.push_back(ReferencePool::Acquire<Packet>());
        made.push_back(ReferencePool::Acquire<PoolSample::Faulty>());
    }
    for (Korvane::IReference* reference : made) {
        // The cast to void* yields the start of the complete object. The IReference base may lie
        // at another offset, and its address would say nothing about the allocation.
        const auto start = reinterpret_cast<uintptr_t>(dynamic_cast<void*>(reference));
        EXPECT_EQ(0u, start % line);
        for (Korvane::IReference* other : made) {
            if (other == reference) continue;
            const auto otherStart = reinterpret_cast<uintptr_t>(dynamic_cast<void*>(other));
            EXPECT_NE(start / line, otherStart / line);
        }
    }
    auto* plain = new Packet();
    // The pool takes in an object it did not make. It is released before the others and so stands
    // at the head of the Packet queue.
    ReferencePool::Release(plain);
    for (Korvane::IReference* reference : made) ReferencePool::Release(reference);

    const int destroyedBefore = Packet::s_Destroyed;
    ReferencePool::Remove<Packet>(2);  // the plain one first, then a pool-made one
    EXPECT_EQ(destroyedBefore + 2, Packet::s_Destroyed);
    ReferencePool::ClearAll();
    // Five packets existed, the plain one and four from the loop: Remove destroyed two, ClearAll
    // the other three.
    EXPECT_EQ(destroyedBefore + 5, Packet::s_Destroyed);
}
