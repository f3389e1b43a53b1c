#pragma once

#include <jni.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The engine's Java bridge over JNI: one JVM per process, classes by name,
// static fields, instance and static methods called by name with String, int,
// boolean and int[] arguments. Texts cross as UTF-16, so characters outside
// the Basic Multilingual Plane and embedded NULs survive. Every call checks
// for a pending Java exception, clears it and throws it as a JavaError.
namespace Java {

// A failed JNI step or a Java exception (its text: "java.lang.X: message").
class JavaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct VmOptions {
    // Absolute jar or folder paths joined with ':'; empty: BuiltClassPath().
    std::string classPath;
    // Further JVM options, for example "-Xcheck:jni".
    std::vector<std::string> options;
};

// The jar of this build that holds the engine's Java classes and the
// stand-in game activity.
std::string BuiltClassPath();

// Creates the process's JVM on the first call and registers the native
// message method; later calls ignore their options. The JVM is never
// destroyed (JNI cannot create a second one). Throws JavaError.
void StartVm(const VmOptions& options = {});
bool VmStarted() noexcept;

// The calling thread's JNI environment. A native thread the JVM does not
// know is attached as a daemon and detached when it ends. Throws JavaError
// when no JVM runs.
JNIEnv& Env();

// Throws the pending Java exception, if any, as JavaError (after clearing it).
void CheckException(JNIEnv& env, std::string_view during);

// UTF-8 and UTF-16; an invalid sequence or a lone surrogate becomes U+FFFD.
std::u16string ToUtf16(std::string_view text);
std::string ToUtf8(std::u16string_view text);

// A Java string from UTF-8 text (a local reference); null for an absent text.
jstring NewString(JNIEnv& env, const std::optional<std::string_view>& text);
// The UTF-8 text of a Java string; absent for null.
std::optional<std::string> ReadString(JNIEnv& env, jstring string);

// One argument of a call, in its Java form.
class Argument {
public:
    enum class Form : uint8_t { Int, Boolean, String, IntArray };

    Argument(int32_t value) noexcept : m_Form(Form::Int), m_Int(value) {}
    Argument(bool value) noexcept : m_Form(Form::Boolean), m_Int(value) {}
    Argument(const char* text) noexcept : m_Form(Form::String) {
        if (text) m_Text = text;
    }
    Argument(std::string_view text) noexcept : m_Form(Form::String), m_Text(text) {}
    Argument(const std::string& text) noexcept : m_Form(Form::String), m_Text(text) {}
    Argument(const std::optional<std::string>& text) noexcept : m_Form(Form::String) {
        if (text) m_Text = *text;
    }
    Argument(std::nullopt_t) noexcept : m_Form(Form::String) {}  // a null String
    Argument(std::span<const int32_t> values) noexcept : m_Form(Form::IntArray), m_Ints(values) {}
    Argument(const std::vector<int32_t>& values) noexcept : m_Form(Form::IntArray), m_Ints(values) {}

    Form GetForm() const noexcept { return m_Form; }
    // The JNI type signature of the form.
    const char* Signature() const noexcept;
    // The JNI value; strings and arrays become local references.
    jvalue ToJava(JNIEnv& env) const;

private:
    Form m_Form;
    int32_t m_Int = 0;
    std::optional<std::string_view> m_Text;
    std::span<const int32_t> m_Ints;
};

using Arguments = std::initializer_list<Argument>;

// A global reference to a Java object; copies share it. Default: null.
class Object {
public:
    Object() = default;
    // Takes a global reference to `object` (null stays null).
    static Object FromLocal(JNIEnv& env, jobject object);

    jobject Get() const noexcept { return m_Ref.get(); }
    bool IsNull() const noexcept { return !m_Ref; }
    explicit operator bool() const noexcept { return static_cast<bool>(m_Ref); }

    // Instance methods by name; the signature follows from the arguments and
    // the result kind. Throws JavaError (no such method, Java exception, null).
    void Call(std::string_view method, Arguments args = {}) const;
    std::optional<std::string> CallString(std::string_view method, Arguments args = {}) const;
    int32_t CallInt(std::string_view method, Arguments args = {}) const;

private:
    std::shared_ptr<_jobject> m_Ref;
};

// A Java class by name ("org.veldmark.engine.Player" or with '/').
class Class {
public:
    // Throws JavaError when the class cannot be found.
    explicit Class(std::string_view name);

    const std::string& Name() const noexcept { return m_Name; }
    jclass Get() const noexcept { return static_cast<jclass>(m_Class.Get()); }

    // A static field of object type; `signature` must match its declaration.
    Object GetStaticObject(std::string_view field, std::string_view signature = "Ljava/lang/Object;") const;
    // Static methods by name, like Object's calls.
    void CallStatic(std::string_view method, Arguments args = {}) const;
    Object CallStaticObject(std::string_view method, std::string_view resultSignature,
                            Arguments args = {}) const;

private:
    std::string m_Name;
    Object m_Class;
};

// The engine player's Java class and its static field with the current
// activity. Settings, so a build can name its own player.
struct PlayerSettings {
    std::string className = "org.veldmark.engine.Player";
    std::string activityField = "currentActivity";
};
PlayerSettings& Player();

// The player's current activity; null when the field holds none. Throws
// JavaError when the class or the field is missing.
Object CurrentActivity();

// Starts the stand-in game activity of BuiltClassPath() and makes it the
// player's current activity (the JVM must run).
Object StartStandInActivity();

}  // namespace Java
