package org.veldmark.engine;

/** The engine player: the game's current activity, which the native layers call. */
public final class Player {
    /** Declared as Object: the native side reads it with that exact type. */
    public static Object currentActivity;

    private Player() {}
}
