#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Engine {
class MainThreadQueue;
}

// The one native method through which Java sends messages to scene objects:
// org.veldmark.engine.NativeMessages.send(objectName, methodName, text).
namespace Java {

struct NativeMessage {
    std::string objectName;
    std::string methodName;
    std::optional<std::string> text;  // absent when Java sent null
};

// Receives every message on the Java thread that sent it; it must only queue
// the message. Without a receiver a message is logged as a warning and dropped.
using NativeMessageReceiver = std::function<void(NativeMessage)>;
void SetNativeMessageReceiver(NativeMessageReceiver receiver);

// A component that takes native messages with their text, absent included.
class NativeMessageTarget {
public:
    virtual ~NativeMessageTarget() = default;
    // Handles the message; false when this target has no entry point `method`.
    virtual bool ReceiveNativeMessage(std::string_view method, const std::optional<std::string>& text) = 0;
};

// Sends every native message through `queue` (the runtime's main-thread
// queue) to DeliverNativeMessage, so it arrives on the main thread in a later
// frame, never inside the call that sent it.
void DeliverNativeMessagesThrough(std::shared_ptr<Engine::MainThreadQueue> queue);

// Delivers one message on the main thread to the first active scene object
// of its name: to the first NativeMessageTarget component with that entry
// point, else to the message handlers components registered by name. An
// unknown object or entry point is logged as a warning and dropped; an
// exception thrown by the entry point is logged as an error.
void DeliverNativeMessage(const NativeMessage& message);

}  // namespace Java
