/*
 * Gives the sample pool classes their full type names and bases; NotPoolable alone is listed
 * without an IReference base.
 */
#include "tests/framework/core/PoolFixtures.h"

namespace PoolSample {
KORVANE_DEFINE_CLASS(Packet, "Korvane.PoolSample.Packet", Korvane::IReference)
KORVANE_DEFINE_CLASS(Faulty, "Korvane.PoolSample.Faulty", Korvane::IReference)
KORVANE_DEFINE_CLASS(AbstractRecord, "Korvane.PoolSample.AbstractRecord", Korvane::IReference)
KORVANE_DEFINE_CLASS(NotPoolable, "Korvane.PoolSample.NotPoolable")
}  // namespace PoolSample
