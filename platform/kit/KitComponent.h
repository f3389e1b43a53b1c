#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"

namespace Kit {

// A kit component that others find by its class and instance name (the
// resource component "Data", the data-table component ""), the way the
// framework finds modules.
class KitComponent : public Engine::Component {
public:
    KitComponent();
    ~KitComponent() override;

    // A setting: the name under which others find this component.
    std::string InstanceName;

    // The first live component of class T with that instance name, or null.
    template <class T>
    static T* Find(std::string_view instanceName = {}) {
        for (KitComponent* component : Live()) {
            if (component->InstanceName != instanceName) continue;
            if (auto* typed = dynamic_cast<T*>(component)) return typed;
        }
        return nullptr;
    }

private:
    static std::vector<KitComponent*>& Live();
};

}  // namespace Kit
