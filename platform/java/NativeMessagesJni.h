#pragma once

#include <jni.h>

// The JNI side of the native messages, apart so that no JNI type reaches the
// components that take messages.
namespace Java {

// Registers the native method with the JVM (done by StartVm).
void RegisterNativeMessages(JNIEnv& env);

}  // namespace Java
