#pragma once

#include <jni.h>

#include <functional>
#include <optional>
#include <string>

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

// Registers the native method with the JVM (done by StartVm).
void RegisterNativeMessages(JNIEnv& env);

}  // namespace Java
