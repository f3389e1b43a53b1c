#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

#include "framework/core/ReferencePool.h"

// Poolable classes shared by the reference-pool tests.
namespace PoolSample {

// Counts constructions and destructions so tests see what the pool made and
// what it dropped.
class Packet : public Korvane::IReference {
    KORVANE_CLASS(Packet)
public:
    static inline std::atomic<int> s_Constructed{0};
    static inline std::atomic<int> s_Destroyed{0};
    Packet() { ++s_Constructed; }
    ~Packet() override { ++s_Destroyed; }
    void Clear() override {
        text.clear();
        number = 0;
    }
    std::string text;
    int number = 0;
};

class Faulty : public Korvane::IReference {
    KORVANE_CLASS(Faulty)
public:
    static inline bool s_Throw = false;
    Faulty() {
        if (s_Throw) throw std::runtime_error("no room");
    }
    void Clear() override {}
};

class AbstractRecord : public Korvane::IReference {
    KORVANE_INTERFACE(AbstractRecord)
public:
    virtual int Kind() const = 0;
};

class NotPoolable : public Korvane::Object {
    KORVANE_CLASS(NotPoolable)
};

}  // namespace PoolSample
