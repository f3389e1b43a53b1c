package org.veldmark.standin;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.veldmark.engine.NativeMessages;
import org.veldmark.engine.Player;

/**
 * Stands in for the game activity that hosts the publisher's native SDK. It
 * records every call with the Java form of each argument and answers the way
 * the native SDK does: with named messages to the registered receiver object.
 */
public class GameActivity {
    private final List<String> calls = new ArrayList<>();
    private final Map<String, String> storage = new HashMap<>();
    private volatile String receiver;
    private boolean answers = true;
    private boolean answerOnThread = false;
    private String agreement = "true";
    private String initFailure = null;
    private String uid = "10001";
    private int processMemory = 256;
    private String presetProperties =
        "{\"bundle_id\":\"org.veldmark.game\",\"os\":\"android\",\"source_channel\":\"stand-in\","
        + "\"ad_position\":\"\",\"system_language\":\"zh\",\"screen_width\":1080,\"screen_height\":2400,"
        + "\"device_model\":\"stand-in\",\"carrier\":\"\",\"manufacture\":\"veldmark\",\"cpu_name\":\"x86_64\","
        + "\"total_space\":64000,\"total_memory\":8000,\"network_type\":\"wifi\",\"os_version\":\"14\","
        + "\"app_version\":\"v1.0.4\",\"distinct_id\":\"d1\",\"zq_distinct_id\":\"z1\",\"device_id\":\"dev1\","
        + "\"device_level\":3,\"refresh_rate\":60.0,\"country\":\"CN\",\"timezone\":\"8\","
        + "\"channel_device_id\":\"c1\",\"op_id\":\"1\",\"op_game_id\":\"1\",\"sdk_ver\":\"1.0\","
        + "\"timezone_str\":\"Asia/Shanghai\",\"channel_sdk_ver\":\"1.0\",\"is_simulator\":1}";

    /** Creates the activity and makes it the player's current activity. */
    public static GameActivity start() {
        GameActivity activity = new GameActivity();
        Player.currentActivity = activity;
        return activity;
    }

    // --- Driving the stand-in (tests and the player) ---

    /** Every call recorded since the last take, one per line, oldest first. */
    public synchronized String takeCalls() {
        String taken = String.join("\n", calls);
        calls.clear();
        return taken;
    }

    /**
     * Changes an answer: "uid", "processMemory", "presetProperties" (null for
     * an absent text), "agreement" (the agreement message's text), "initFailure"
     * (null: initialisation succeeds; else the failure's text), "answers"
     * ("off" stops every answer), "answerOnThread" ("true": answers come from
     * a new Java thread).
     */
    public synchronized void configure(String key, String value) {
        switch (key) {
            case "uid": uid = value; break;
            case "processMemory": processMemory = Integer.parseInt(value); break;
            case "presetProperties": presetProperties = value; break;
            case "agreement": agreement = value; break;
            case "initFailure": initFailure = value; break;
            case "answers": answers = !"off".equals(value); break;
            case "answerOnThread": answerOnThread = "true".equals(value); break;
            default: throw new IllegalArgumentException("unknown setting " + key);
        }
    }

    /** Sends a message to the receiver from inside this call. */
    public void sendMessage(String methodName, String text) {
        NativeMessages.send(receiver, methodName, text);
    }

    /** Sends a message to the receiver from a new Java thread and waits for it. */
    public void sendMessageFromThread(String methodName, String text) throws InterruptedException {
        Thread thread = new Thread(() -> NativeMessages.send(receiver, methodName, text), "stand-in-sdk");
        thread.start();
        thread.join();
    }

    // --- The activity's methods that the native bridge calls ---

    public void setReceiverObjectName(String name) { record("setReceiverObjectName", name); receiver = name; }
    public void requestInit() {
        record("requestInit");
        String failure;
        synchronized (this) { failure = initFailure; }
        if (failure == null) answer("onInitSuccess", "");
        else answer("onInitFailed", failure);
    }
    public void requestExit() { record("requestExit"); answer("onExitSuccess", ""); }
    public void enableFloatBall(boolean enable) { record("enableFloatBall", enable); }
    public void requestAccountInherit() { record("requestAccountInherit"); }
    public void requestLogin(int loginType) {
        record("requestLogin", loginType);
        answer("onLoginSuccess", "{\"uid\":\"" + uid + "\",\"userName\":\"stand-in\",\"token\":\"t-" + uid
            + "\",\"is_guest\":" + (loginType == -1 ? 1 : 0) + ",\"msg\":\"ok\"}");
    }
    public void acceptAgreement(boolean isShowAgreement) {
        record("acceptAgreement", isShowAgreement);
        answer("acceptAgreement", agreement);
    }
    public void requestLogout() { record("requestLogout"); answer("onLogoutSuccess", ""); }
    public String getUid() { record("getUid"); return uid; }
    public int getProcessMemory() { record("getProcessMemory"); return processMemory; }
    public void requestRestartActivity() { record("requestRestartActivity"); }
    public void exitGame() { record("exitGame"); }
    public void requestUpdateRole(String serverId, String serverName, String roleId, String roleName,
                                  String roleLevel, String vipLevel, String roleBalance, String roleGender,
                                  String rolePower, String partyId, String partyName, String professionId,
                                  String profession, String partyRoleId, String partyRoleName, String friendlist,
                                  String appServerId, String roleCreateTime, String tp) {
        record("requestUpdateRole", serverId, serverName, roleId, roleName, roleLevel, vipLevel, roleBalance,
               roleGender, rolePower, partyId, partyName, professionId, profession, partyRoleId, partyRoleName,
               friendlist, appServerId, roleCreateTime, tp);
    }
    public void openPage(int tp, String url) { record("openPage", tp, url); answer("onOpenPageSuccess", ""); }
    public void userCenter() { record("userCenter"); }
    public void openAppStore() { record("openAppStore"); }
    public void customServer() { record("customServer"); }
    public String getFWPresetProperties() { record("getFWPresetProperties"); return presetProperties; }
    public void setFWSuperProperties(String properties) { record("setFWSuperProperties", properties); }
    public void axEvent(String eventName, String properties) { record("axEvent", eventName, properties); }
    public void timeEvent(String eventName) { record("timeEvent", eventName); }
    public void axUserSet(String properties) { record("axUserSet", properties); }
    public void axUserSetOnce(String properties) { record("axUserSetOnce", properties); }
    public void axUserAdd(String properties) { record("axUserAdd", properties); }
    public void requestGuestUpgrade() { record("requestGuestUpgrade"); answer("onGuestUpgradeSuccess", ""); }
    public void requestSetLanguage(String lang) { record("requestSetLanguage", lang); }
    public void requestNotch() {
        record("requestNotch");
        answer("onNotchSuccess", "{\"has_notch\":false,\"top\":0,\"bottom\":0,\"left\":0,\"right\":0}");
    }
    public void logMulti(String json) { record("logMulti", json); }
    public void requestExtend(String modName, String data) {
        record("requestExtend", modName, data);
        answer("onExtendNativeSuccess", "{\"mod_name\":" + quote(modName) + ",\"msg\":" + quote(data) + "}");
    }
    public void requestStorage(String key) {
        record("requestStorage", key);
        String value;
        synchronized (this) { value = storage.get(key); }
        answer("onStorageNativeSuccess", value == null ? "" : value);
    }
    public void requestSetStorage(String key, String value) {
        record("requestSetStorage", key, value);
        synchronized (this) { storage.put(key, value); }
        answer("onStorageNativeSuccess", value);
    }
    public void sharedApp() { record("sharedApp"); answer("onSharedSuccess", ""); }
    public void sharedLink(String text, String url) { record("sharedLink", text, url); answer("onSharedSuccess", ""); }
    public void sharedPictureLocal(String text, String path) {
        record("sharedPictureLocal", text, path);
        answer("onSharedSuccess", "");
    }
    public void sharedPictureUrl(String text, String url) {
        record("sharedPictureUrl", text, url);
        answer("onSharedSuccess", "");
    }
    public void sharedVideo(String description, String text, String videoPath) {
        record("sharedVideo", description, text, videoPath);
        answer("onSharedSuccess", "");
    }
    public void showNotification(int notifyId, int delayed, String iconPath, String title, String message) {
        record("showNotification", notifyId, delayed, iconPath, title, message);
    }
    public void cancelNotification(int[] notifyIds) { record("cancelNotification", (Object) notifyIds); }

    // --- Recording and answering ---

    private synchronized void record(String method, Object... args) {
        StringBuilder line = new StringBuilder(method).append('(');
        for (int i = 0; i < args.length; ++i) {
            if (i > 0) line.append(", ");
            line.append(form(args[i]));
        }
        calls.add(line.append(')').toString());
    }

    private static String form(Object arg) {
        if (arg == null) return "String null";
        if (arg instanceof String) return "String " + quote((String) arg);
        if (arg instanceof Integer) return "int " + arg;
        if (arg instanceof Boolean) return "boolean " + arg;
        if (arg instanceof int[]) return "int[] " + java.util.Arrays.toString((int[]) arg);
        return arg.getClass().getName() + " " + arg;
    }

    /** A JSON string literal (also keeps a recorded line on one line). */
    private static String quote(String text) {
        if (text == null) return "null";
        StringBuilder out = new StringBuilder("\"");
        for (int i = 0; i < text.length(); ++i) {
            char c = text.charAt(i);
            switch (c) {
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                case '\n': out.append("\\n"); break;
                case '\r': out.append("\\r"); break;
                default:
                    if (c < 0x20) out.append(String.format("\\u%04x", (int) c));
                    else out.append(c);
            }
        }
        return out.append('"').toString();
    }

    private void answer(String methodName, String text) {
        boolean send;
        boolean onThread;
        synchronized (this) {
            send = answers && receiver != null;
            onThread = answerOnThread;
        }
        if (!send) return;
        if (!onThread) {
            sendMessage(methodName, text);
            return;
        }
        try {
            sendMessageFromThread(methodName, text);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
