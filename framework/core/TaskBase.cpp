/*
 * Gives TaskBase its runtime type, listing IReference as base so tasks derived from it can pass
 * the pool's strict class test.
 */
#include "framework/core/TaskBase.h"

namespace Korvane {

KORVANE_DEFINE_CLASS(TaskBase, "Korvane.TaskBase", IReference)

}  // namespace Korvane
