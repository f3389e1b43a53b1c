/*
 * Takes native messages from the sending thread to the main thread. The installed receiver only
 * posts a closure to the queue; that closure later finds the scene object by name, offers the
 * message to its components and falls back to SendMessage. An exception from a handler ends in the
 * log and does not reach the queue.
 */
#include <exception>

#include "platform/engine/Component.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/SceneObject.h"
#include "platform/java/NativeMessages.h"

namespace Java {

void DeliverNativeMessagesThrough(std::shared_ptr<Engine::MainThreadQueue> queue) {
    if (!queue) {
        SetNativeMessageReceiver(nullptr);
        return;
    }
    // The receiver shares ownership of the queue, so the queue lives at least as long as the
    // receiver stays installed.
    SetNativeMessageReceiver([queue = std::move(queue)](NativeMessage message) {
        queue->Post([message = std::move(message)] { DeliverNativeMessage(message); });
    });
}

void DeliverNativeMessage(const NativeMessage& message) {
    Engine::SceneObject* object = Engine::SceneObject::FindByName(message.objectName);
    if (!object || object->IsBeingDestroyed()) {
        Engine::Debug::LogWarning("Native message " + message.methodName +
                                  " dropped: no scene object named '" + message.objectName + "'.");
        return;
    }
    try {
        for (const auto& component : object->Components()) {
            auto* target = dynamic_cast<NativeMessageTarget*>(component.get());
            // A target that returns false passes the message on; the first that returns true ends
            // the search.
            if (target && target->ReceiveNativeMessage(message.methodName, message.text)) {
                return;
            }
        }
        // These handlers get an empty text for a Java null; only a NativeMessageTarget can tell
        // the two apart.
        if (object->SendMessage(message.methodName, message.text.value_or(""))) return;
    } catch (const std::exception& e) {
        Engine::Debug::LogError("Native message " + message.methodName + " to '" + message.objectName +
                                "' failed: " + e.what());
        return;
    } catch (...) {
        Engine::Debug::LogError("Native message " + message.methodName + " to '" + message.objectName +
                                "' failed with an unknown exception.");
        return;
    }
    Engine::Debug::LogWarning("Native message " + message.methodName + " dropped: '" + message.objectName +
                              "' has no receiver for it.");
}

}  // namespace Java
