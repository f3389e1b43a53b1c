/*
 * Receives calls of the Java method send and hands each one, as a NativeMessage, to the one
 * installed receiver. RegisterNativeMessages binds Send to the Java class;
 * SetNativeMessageReceiver may swap the receiver at any time from another thread, so a mutex
 * guards it.
 */
#include "platform/java/NativeMessages.h"
#include "platform/java/NativeMessagesJni.h"

#include <mutex>

#include "platform/engine/EngineLog.h"
#include "platform/java/Java.h"

namespace Java {
namespace {

std::mutex g_ReceiverMutex;
NativeMessageReceiver g_Receiver;

void JNICALL Send(JNIEnv* env, jclass, jstring objectName, jstring methodName, jstring text) {
    // Nothing may unwind into the JVM.
    try {
        // Null names become empty strings, while a null text stays absent.
        NativeMessage message{ReadString(*env, objectName).value_or(""),
                              ReadString(*env, methodName).value_or(""), ReadString(*env, text)};
        NativeMessageReceiver receiver;
        {
            // Copies the receiver under the lock and calls it after release, so a receiver may
            // itself call SetNativeMessageReceiver without deadlock. A receiver just replaced can
            // therefore still get a message already under way.
            std::lock_guard lock(g_ReceiverMutex);
            receiver = g_Receiver;
        }
        if (!receiver) {
            Engine::Debug::LogWarning("Native message " + message.methodName + " to " + message.objectName +
                                      " dropped: nothing receives native messages.");
            return;
        }
        receiver(std::move(message));
    } catch (const std::exception& e) {
        Engine::Debug::LogError(std::string("Native message lost: ") + e.what());
    } catch (...) {
        Engine::Debug::LogError("Native message lost: unknown exception.");
    }
}

}  // namespace

void SetNativeMessageReceiver(NativeMessageReceiver receiver) {
    std::lock_guard lock(g_ReceiverMutex);
    g_Receiver = std::move(receiver);
}

void RegisterNativeMessages(JNIEnv& env) {
    jclass type = env.FindClass("org/veldmark/engine/NativeMessages");
    CheckException(env, "FindClass org.veldmark.engine.NativeMessages");
    static const JNINativeMethod methods[] = {
        {const_cast<char*>("send"),
         const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
         reinterpret_cast<void*>(&Send)},
    };
    env.RegisterNatives(type, methods, 1);
    // DeleteLocalRef is allowed while a Java exception is pending, so the reference is released
    // before the check that may throw.
    env.DeleteLocalRef(type);
    CheckException(env, "RegisterNatives");
}

}  // namespace Java
