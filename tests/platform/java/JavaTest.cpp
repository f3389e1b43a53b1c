#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/java/Java.h"
#include "platform/java/NativeMessages.h"

using namespace std::string_literals;

namespace {

class JavaBridge : public ::testing::Test {
protected:
    // Runs once for the whole suite, because a process cannot create a second JVM after its first.
    // The -Xcheck:jni option makes the JVM check the bridge's JNI calls as they happen.
    static void SetUpTestSuite() {
        Java::StartVm({.classPath = {}, .options = {"-Xcheck:jni"}});
        s_Activity = new Java::Object(Java::StartStandInActivity());
    }
    void SetUp() override {
        Activity().Call("configure", {"answers", "off"});
        // Reading the recorded calls also empties the record, so the result is dropped here and
        // each test sees only its own.
        Activity().CallString("takeCalls");
    }
    // A receiver may hold references to a test's local variables, which are gone once the test is
    // over.
    void TearDown() override { Java::SetNativeMessageReceiver(nullptr); }
    static const Java::Object& Activity() { return *s_Activity; }

    static Java::Object* s_Activity;  // never released, like the JVM
};
Java::Object* JavaBridge::s_Activity = nullptr;

}  // namespace

TEST_F(JavaBridge, CurrentActivityIsTheStandIn) {
    const Java::Object current = Java::CurrentActivity();
    ASSERT_TRUE(current);
    // Two JNI references to one object can have different values, so comparing the pointers would
    // not do.
    EXPECT_TRUE(Java::Env().IsSameObject(current.Get(), Activity().Get()));
    EXPECT_NO_THROW(Java::StartVm());  // a second start keeps the running JVM
    EXPECT_TRUE(Java::VmStarted());
}

TEST_F(JavaBridge, TextsCrossThroughUtf16) {
    // The emoji needs a surrogate pair in UTF-16. The last text needs the s suffix, without which
    // it would end at the nul.
    const std::string texts[] = {"", "plain", "\xE4\xB8\xAD\xE6\x96\x87", "emoji \xF0\x9F\x98\x80!",
                                 "nul\0inside"s};
    for (const std::string& text : texts) {
        Activity().Call("configure", {"uid", text});
        EXPECT_EQ(text, Activity().CallString("getUid")) << text;
    }
    // A missing text becomes null in Java and comes back as nullopt, distinct from the empty text
    // tried above.
    Activity().Call("configure", {"uid", std::nullopt});
    EXPECT_EQ(std::nullopt, Activity().CallString("getUid"));

    // Invalid UTF-8 and lone surrogates become U+FFFD on the way.
    EXPECT_EQ(u"a\uFFFDb\uFFFD\uFFFD\uFFFD", Java::ToUtf16("a\xFF"
                                                           "b\xED\xA0\x80"));
    // Towards UTF-16, each of the bytes ED A0 80 gives a mark of its own. Towards UTF-8, the
    // single unit D800 gives one, the bytes EF BF BD, and the x after it is kept.
    EXPECT_EQ(
        "\xEF\xBF\xBD"
        "x",
        Java::ToUtf8(u"\xD800x"));
}

TEST_F(JavaBridge, PassesEachArgumentFormAndReadsResults) {
    const std::vector<int32_t> ids = {1, -2, 3};
    Activity().Call("showNotification", {7, -1, "icon", std::nullopt, "m"});
    Activity().Call("cancelNotification", {ids});
    Activity().Call("enableFloatBall", {true});
    Activity().Call("configure", {"processMemory", "-12"});
    EXPECT_EQ(-12, Activity().CallInt("getProcessMemory"));
    // The record names the Java type of each argument, so it shows that every C++ form reached the
    // intended parameter type. Calls to "configure" are not recorded, while getters are.
    EXPECT_EQ(
        "showNotification(int 7, int -1, String \"icon\", String null, String \"m\")\n"
        "cancelNotification(int[] [1, -2, 3])\n"
        "enableFloatBall(boolean true)\n"
        "getProcessMemory()",
        Activity().CallString("takeCalls").value_or("?"));
}

TEST_F(JavaBridge, JavaExceptionsAreClearedAndThrown) {
    try {
        Activity().Call("configure", {"no-such-setting", "x"});
        FAIL() << "no exception";
    } catch (const Java::JavaError& e) {
        EXPECT_NE(
            std::string(e.what()).find("java.lang.IllegalArgumentException: unknown setting no-such-setting"),
            std::string::npos)
            << e.what();
    }
    // Failed lookups of a method, a signature or a class, and a call on an empty object, end in
    // the same error type as an exception thrown by Java code.
    EXPECT_THROW(Activity().Call("noSuchMethod"), Java::JavaError);
    EXPECT_THROW(Activity().Call("requestLogin", {"not an int"}), Java::JavaError);
    EXPECT_THROW(Java::Class("org.veldmark.NoSuchClass"), Java::JavaError);
    EXPECT_THROW(Java::Object().Call("requestInit"), Java::JavaError);
    // The bridge still works after each of them.
    EXPECT_EQ(256, (Activity().Call("configure", {"processMemory", "256"}),
                    Activity().CallInt("getProcessMemory")));
}

TEST_F(JavaBridge, NativeThreadsAttachToCall) {
    Activity().Call("configure", {"uid", "from-thread"});
    std::optional<std::string> seen;
    // A JNI environment belongs to one thread, so the bridge must attach this new one before it
    // can call. The join makes it valid to read the result afterwards.
    std::thread([&] { seen = Activity().CallString("getUid"); }).join();
    EXPECT_EQ("from-thread", seen);
}

TEST_F(JavaBridge, NativeMessagesArriveFromJavaCallsAndJavaThreads) {
    std::mutex mutex;
    std::vector<Java::NativeMessage> received;
    std::vector<std::thread::id> threads;
    // May run on a Java thread while the test's own thread goes on, so both lists are changed
    // under the lock and stay in step.
    Java::SetNativeMessageReceiver([&](Java::NativeMessage message) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(message));
        threads.push_back(std::this_thread::get_id());
    });
    Activity().Call("setReceiverObjectName", {"Receiver \xF0\x9F\x98\x80"});
    Activity().Call("sendMessage", {"onInitFailed", "inside"});
    Activity().Call("sendMessageFromThread", {"onStorageNativeSuccess", std::nullopt});

    std::lock_guard lock(mutex);
    // Both messages must have arrived by the time the calls return, also the one sent from another
    // thread; the test does not wait.
    ASSERT_EQ(2u, received.size());
    EXPECT_EQ("Receiver \xF0\x9F\x98\x80", received[0].objectName);
    EXPECT_EQ("onInitFailed", received[0].methodName);
    EXPECT_EQ("inside", received[0].text);
    // A message sent during a call arrives on the calling thread, inside that call. The receiver
    // must therefore not need a lock the caller holds.
    EXPECT_EQ(std::this_thread::get_id(), threads[0]);
    EXPECT_EQ("onStorageNativeSuccess", received[1].methodName);
    EXPECT_EQ(std::nullopt, received[1].text);
    EXPECT_NE(std::this_thread::get_id(), threads[1]);
}
