/*
 * Gives the three abstract event argument classes their full names and parent links, from
 * IReference down to GameEventArgs.
 */
#include "framework/core/KorvaneEventArgs.h"

namespace Korvane {

KORVANE_DEFINE_CLASS(KorvaneEventArgs, "Korvane.KorvaneEventArgs", IReference)
KORVANE_DEFINE_CLASS(BaseEventArgs, "Korvane.BaseEventArgs", KorvaneEventArgs)
KORVANE_DEFINE_CLASS(GameEventArgs, "Korvane.GameEventArgs", BaseEventArgs)

}  // namespace Korvane
