/*
 * Keeps the list that Find searches; components stand in it in order of construction, which
 * decides the first match.
 */
#include "platform/kit/KitComponent.h"

#include <algorithm>

namespace Kit {

KitComponent::KitComponent() {
    Live().push_back(this);
}

KitComponent::~KitComponent() {
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

std::vector<KitComponent*>& KitComponent::Live() {
    static std::vector<KitComponent*> live;
    return live;
}

}  // namespace Kit
