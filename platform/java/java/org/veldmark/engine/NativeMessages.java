package org.veldmark.engine;

/**
 * Messages to the native side: the engine queues each one and delivers it on
 * its main thread, in a later frame, to the named scene object. Callable from
 * any Java thread.
 */
public final class NativeMessages {
    public static native void send(String objectName, String methodName, String text);

    private NativeMessages() {}
}
