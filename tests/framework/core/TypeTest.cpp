/*
 * Checks that runtime type descriptions report names, kinds and bases correctly and create
 * instances of concrete classes but not of abstract ones.
 */
#include <gtest/gtest.h>

#include "framework/core/Type.h"

namespace Sample {
// The virtual base means that a class reaching Object through several interfaces still contains a
// single Object.
class IThing : public virtual Korvane::Object {
    KORVANE_INTERFACE(IThing)
};
class Thing : public IThing {
    KORVANE_CLASS(Thing)
};
class AbstractThing : public IThing {
    KORVANE_INTERFACE(AbstractThing)
    virtual void Do() = 0;
};
KORVANE_DEFINE_INTERFACE(IThing, "Korvane.Sample.IThing")
KORVANE_DEFINE_CLASS(Thing, "Korvane.Sample.Thing", IThing)
KORVANE_DEFINE_CLASS(AbstractThing, "Korvane.Sample.AbstractThing", IThing)
}  // namespace Sample

TEST(Type, DescribesNamesKindsAndBases) {
    const Korvane::Type& thing = Korvane::TypeOf<Sample::Thing>();
    EXPECT_EQ("Korvane.Sample.Thing", thing.FullName());
    EXPECT_EQ("Thing", thing.Name());
    // The full name is split at its last dot: "Thing" is the name and the rest is the namespace.
    EXPECT_EQ("Korvane.Sample", thing.Namespace());
    EXPECT_TRUE(thing.IsClass());
    EXPECT_FALSE(thing.IsAbstract());
    EXPECT_TRUE(thing.IsSubclassOfOrSame(Korvane::TypeOf<Sample::IThing>()));
    EXPECT_TRUE(Korvane::TypeOf<Sample::IThing>().IsInterface());
    EXPECT_TRUE(Korvane::TypeOf<Sample::AbstractThing>().IsAbstract());
    EXPECT_FALSE(Korvane::TypeOf<Sample::AbstractThing>().CanCreate());
    // Creation of an abstract class throws instead of returning null, and CanCreate lets a caller
    // ask beforehand.
    EXPECT_THROW(Korvane::TypeOf<Sample::AbstractThing>().CreateInstance(), std::logic_error);
}

TEST(Type, CreatesInstancesThatKnowTheirType) {
    auto object = Korvane::TypeOf<Sample::Thing>().CreateInstance();
    ASSERT_NE(nullptr, dynamic_cast<Sample::Thing*>(object.get()));
    // Compared by address: the instance must report the very description that TypeOf returns, not
    // an equal copy.
    EXPECT_EQ(&Korvane::TypeOf<Sample::Thing>(), &object->GetType());
}
