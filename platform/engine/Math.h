/*
 * Plain float vectors that start at zero and compare member by member, exactly, without a
 * tolerance.
 */
#pragma once

namespace Engine {

struct Vector2 {
    float x = 0;
    float y = 0;
    bool operator==(const Vector2&) const = default;
};

struct Vector3 {
    float x = 0;
    float y = 0;
    float z = 0;
    static constexpr Vector3 One() { return {1, 1, 1}; }
    static constexpr Vector3 Zero() { return {0, 0, 0}; }
    bool operator==(const Vector3&) const = default;
};

}  // namespace Engine
