#pragma once

// The start-up gate of the launcher scene.
class mainferrowsdk {
public:
    // Set once the user accepted the publisher agreement; never cleared.
    static inline bool IsInit = false;
};
