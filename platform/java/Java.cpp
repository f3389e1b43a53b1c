/*
 * Starts one Java VM in the process and lets native code call Java by method name, turning C++
 * arguments into Java values and Java exceptions into JavaError. StartVm must have succeeded
 * before Env or anything built on it is used. A bridge call takes the thread's environment from
 * Env, opens a LocalFrame, derives the JNI signature from its arguments, looks the method up and
 * calls it. Local references end with that frame, so a result leaves either as a C++ value or as
 * an Object, which holds a global reference.
 */
#include "platform/java/Java.h"

#include <mutex>

#include "base/Utf8.h"

#include "platform/java/NativeMessages.h"
#include "platform/java/NativeMessagesJni.h"

namespace Java {
namespace {

// Set at most once, by StartVm, and not cleared afterwards.
JavaVM* g_Vm = nullptr;
std::mutex g_StartMutex;

// Pops every local reference made during one bridge call, also when it throws:
// the main thread never returns to Java, so nothing else would free them.
class LocalFrame {
public:
    explicit LocalFrame(JNIEnv& env) : m_Env(env) {
        // A failed push leaves a Java exception pending, which is cleared so that later JNI calls
        // may be made. Because the constructor then throws, the destructor does not run and no
        // outer frame is popped by mistake.
        if (env.PushLocalFrame(16) != 0) {
            env.ExceptionClear();
            throw JavaError("JNI: out of memory for local references.");
        }
    }
    // Null carries no reference over to the outer frame: results must be converted or made global
    // before this runs.
    ~LocalFrame() { m_Env.PopLocalFrame(nullptr); }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

private:
    JNIEnv& m_Env;
};

// Detaches a native thread that Env() attached, when the thread ends.
struct Attachment {
    // Stays false on threads attached in some other way, such as the one that created the VM;
    // those are not detached here.
    bool attached = false;
    ~Attachment() {
        if (attached && g_Vm) g_Vm->DetachCurrentThread();
    }
};
thread_local Attachment t_Attachment;

// FindClass wants slashes: org.veldmark.standin.GameActivity becomes
// org/veldmark/standin/GameActivity.
std::string ClassPathName(std::string_view name) {
    std::string path(name);
    for (char& c : path) {
        if (c == '.') c = '/';
    }
    return path;
}

// The text of a caught throwable through its toString(); never throws Java.
std::string ThrowableText(JNIEnv& env, jthrowable error) {
    // The caller must have cleared the exception already, since these calls are not allowed while
    // one is pending. If toString itself throws, that second exception is dropped and a fixed text
    // stands in, so the first failure is still reported.
    jclass type = env.GetObjectClass(error);
    jmethodID toString = env.GetMethodID(type, "toString", "()Ljava/lang/String;");
    if (!toString || env.ExceptionCheck()) {
        env.ExceptionClear();
        return "Java exception";
    }
    auto text = static_cast<jstring>(env.CallObjectMethod(error, toString));
    if (env.ExceptionCheck()) {
        env.ExceptionClear();
        return "Java exception";
    }
    return ReadString(env, text).value_or("Java exception");
}

// An int and a string with a void result give (ILjava/lang/String;)V. JNI matches this text
// exactly, so the forms of the arguments choose the overload.
std::string Signature(Arguments args, std::string_view result) {
    std::string signature = "(";
    for (const Argument& arg : args) signature += arg.Signature();
    signature += ')';
    signature += result;
    return signature;
}

// Strings and arrays become local references of the current frame. If one conversion throws, the
// caller's LocalFrame frees those made before it.
std::vector<jvalue> ToJava(JNIEnv& env, Arguments args) {
    std::vector<jvalue> values;
    values.reserve(args.size());
    for (const Argument& arg : args) values.push_back(arg.ToJava(env));
    return values;
}

enum class Result { Void, Int, Object };

constexpr std::string_view StringSignature = "Ljava/lang/String;";

// One instance call by name: returns the int, or the object as a local
// reference of the caller's frame.
jvalue CallMethod(JNIEnv& env, jobject target, std::string_view method, Arguments args, Result result,
                  std::string_view resultSignature) {
    // JNI needs null-terminated text, which a string_view does not promise.
    const std::string name(method);
    if (!target) throw JavaError("Java call " + name + " on a null object.");
    const std::string signature = Signature(args, result == Result::Void  ? "V"
                                                  : result == Result::Int ? "I"
                                                                          : resultSignature);
    jclass type = env.GetObjectClass(target);
    jmethodID id = env.GetMethodID(type, name.c_str(), signature.c_str());
    // A failed lookup leaves an exception pending and gives no usable id, so this must come before
    // the call. The signature in the message shows which overload was sought.
    CheckException(env, name + signature);
    const std::vector<jvalue> values = ToJava(env, args);
    jvalue answer{};
    switch (result) {
        case Result::Void:
            env.CallVoidMethodA(target, id, values.data());
            break;
        case Result::Int:
            answer.i = env.CallIntMethodA(target, id, values.data());
            break;
        case Result::Object:
            answer.l = env.CallObjectMethodA(target, id, values.data());
            break;
    }
    // After a Java exception the answer means nothing, so it is returned only past this check.
    CheckException(env, name);
    return answer;
}

// The callers pass Void or Object; whatever is not Void takes the object call and needs
// resultSignature.
jvalue CallStaticMethod(JNIEnv& env, jclass type, std::string_view method, Arguments args, Result result,
                        std::string_view resultSignature) {
    const std::string name(method);
    const std::string signature = Signature(args, result == Result::Void ? "V" : resultSignature);
    jmethodID id = env.GetStaticMethodID(type, name.c_str(), signature.c_str());
    CheckException(env, name + signature);
    const std::vector<jvalue> values = ToJava(env, args);
    jvalue answer{};
    if (result == Result::Void) {
        env.CallStaticVoidMethodA(type, id, values.data());
    } else {
        answer.l = env.CallStaticObjectMethodA(type, id, values.data());
    }
    CheckException(env, name);
    return answer;
}

}  // namespace

std::string BuiltClassPath() {
    return VELDMARK_JAVA_CLASS_PATH;
}

void StartVm(const VmOptions& options) {
    std::lock_guard lock(g_StartMutex);
    // A later call changes nothing, and its options are not looked at.
    if (g_Vm) return;

    // The VM options point into these strings, so the list must be complete before the pointers
    // are taken and must live until JNI_CreateJavaVM returns. Adding a text later could move the
    // others.
    std::vector<std::string> texts;
    texts.push_back("-Djava.class.path=" +
                    (options.classPath.empty() ? BuiltClassPath() : options.classPath));
    texts.emplace_back("-XX:+ErrorFileToStderr");
    texts.insert(texts.end(), options.options.begin(), options.options.end());
    std::vector<JavaVMOption> vmOptions(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) vmOptions[i].optionString = texts[i].data();

    JavaVMInitArgs init{};
    init.version = JNI_VERSION_10;
    init.nOptions = static_cast<jint>(vmOptions.size());
    init.options = vmOptions.data();
    // An option the VM does not know makes the start fail instead of passing unnoticed.
    init.ignoreUnrecognized = JNI_FALSE;

    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    const jint status = JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &init);
    if (status != JNI_OK)
        throw JavaError("JNI_CreateJavaVM failed with status " + std::to_string(status) + ".");
    // Set only after success, so VmStarted stays false after a failed start. The creating thread
    // is already attached by the VM, so t_Attachment is left alone.
    g_Vm = vm;
    RegisterNativeMessages(*env);
}

bool VmStarted() noexcept {
    std::lock_guard lock(g_StartMutex);
    return g_Vm != nullptr;
}

// A thread the VM does not know is attached on its first call here and stays so until it ends;
// later calls are answered by GetEnv alone.
JNIEnv& Env() {
    JavaVM* vm = g_Vm;
    if (!vm) throw JavaError("No Java VM runs.");
    void* env = nullptr;
    const jint status = vm->GetEnv(&env, JNI_VERSION_10);
    if (status == JNI_OK) return *static_cast<JNIEnv*>(env);
    if (status != JNI_EDETACHED)
        throw JavaError("JNI GetEnv failed with status " + std::to_string(status) + ".");
    // As a daemon, the thread does not hold up a shutdown of the VM.
    if (vm->AttachCurrentThreadAsDaemon(&env, nullptr) != JNI_OK) {
        throw JavaError("Cannot attach this thread to the Java VM.");
    }
    t_Attachment.attached = true;
    return *static_cast<JNIEnv*>(env);
}

void CheckException(JNIEnv& env, std::string_view during) {
    if (!env.ExceptionCheck()) return;
    jthrowable error = env.ExceptionOccurred();
    // ThrowableText calls into Java, which is not allowed while an exception is pending. The
    // reference taken above keeps the throwable usable after the clearing.
    env.ExceptionClear();
    const std::string text = ThrowableText(env, error);
    env.DeleteLocalRef(error);
    throw JavaError(text + " (in " + std::string(during) + ")");
}

// Text crosses the bridge as UTF-16 because JNI's own UTF functions use a modified UTF-8, which
// encodes null and characters above U+FFFF differently.
std::u16string ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // The loop has no step of its own; Decode moves i on.
        char32_t cp = Engine::Utf8::Decode(text, i);
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // The length test keeps a high surrogate at the very end from reading past the text.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        Engine::Utf8::Append(out, cp);  // a lone surrogate becomes U+FFFD
    }
    return out;
}

// No text gives a null reference and empty text an empty Java string, so Java can tell them apart.
jstring NewString(JNIEnv& env, const std::optional<std::string_view>& text) {
    if (!text) return nullptr;
    const std::u16string utf16 = ToUtf16(*text);
    jstring string =
        env.NewString(reinterpret_cast<const jchar*>(utf16.data()), static_cast<jsize>(utf16.size()));
    CheckException(env, "NewString");
    return string;
}

std::optional<std::string> ReadString(JNIEnv& env, jstring string) {
    if (!string) return std::nullopt;
    const jsize length = env.GetStringLength(string);
    std::u16string utf16(static_cast<size_t>(length), u'\0');
    // Copies into our own buffer, so there is nothing to release afterwards, even if the
    // conversion throws.
    env.GetStringRegion(string, 0, length, reinterpret_cast<jchar*>(utf16.data()));
    CheckException(env, "GetStringRegion");
    return ToUtf8(utf16);
}

// Booleans and ints share m_Int but differ here, so a Boolean argument does not find a method that
// takes an int.
const char* Argument::Signature() const noexcept {
    switch (m_Form) {
        case Form::Int:
            return "I";
        case Form::Boolean:
            return "Z";
        case Form::String:
            return "Ljava/lang/String;";
        case Form::IntArray:
            return "[I";
    }
    return "";
}

jvalue Argument::ToJava(JNIEnv& env) const {
    jvalue value{};
    switch (m_Form) {
        case Form::Int:
            value.i = m_Int;
            break;
        case Form::Boolean:
            value.z = m_Int ? JNI_TRUE : JNI_FALSE;
            break;
        case Form::String:
            value.l = NewString(env, m_Text);
            break;
        case Form::IntArray: {
            const auto size = static_cast<jsize>(m_Ints.size());
            jintArray array = env.NewIntArray(size);
            CheckException(env, "NewIntArray");
            env.SetIntArrayRegion(array, 0, size, reinterpret_cast<const jint*>(m_Ints.data()));
            CheckException(env, "SetIntArrayRegion");
            value.l = array;
            break;
        }
    }
    return value;
}

// The local reference remains the caller's, and copies of the Object share one global reference. A
// null object gives an empty Object, not an error.
Object Object::FromLocal(JNIEnv& env, jobject object) {
    Object result;
    if (!object) return result;
    jobject global = env.NewGlobalRef(object);
    if (!global) throw JavaError("JNI: cannot make a global reference.");
    // Global references outlive any thread; whichever thread drops the last
    // copy deletes it through its own environment.
    result.m_Ref = std::shared_ptr<_jobject>(global, [](jobject ref) noexcept {
        // The deleter is noexcept, so a JavaError from Env that got out would end the program.
        try {
            Env().DeleteGlobalRef(ref);
        } catch (const JavaError&) {
            // The thread cannot attach; the reference stays for the JVM's life.
        }
    });
    return result;
}

void Object::Call(std::string_view method, Arguments args) const {
    JNIEnv& env = Env();
    LocalFrame frame(env);
    CallMethod(env, Get(), method, args, Result::Void, {});
}

std::optional<std::string> Object::CallString(std::string_view method, Arguments args) const {
    JNIEnv& env = Env();
    LocalFrame frame(env);
    // The return type is part of the signature, so only a method declared to return String is
    // found.
    const jvalue answer = CallMethod(env, Get(), method, args, Result::Object, StringSignature);
    // Read while the frame is open, as the string ends with it. A Java null comes back as nothing.
    return ReadString(env, static_cast<jstring>(answer.l));
}

int32_t Object::CallInt(std::string_view method, Arguments args) const {
    JNIEnv& env = Env();
    LocalFrame frame(env);
    return CallMethod(env, Get(), method, args, Result::Int, {}).i;
}

Class::Class(std::string_view name) : m_Name(name) {
    JNIEnv& env = Env();
    LocalFrame frame(env);
    // With no Java caller on the stack, FindClass uses the system class loader, which searches the
    // class path given to StartVm.
    jclass type = env.FindClass(ClassPathName(name).c_str());
    CheckException(env, "FindClass " + m_Name);
    m_Class = Object::FromLocal(env, type);
}

Object Class::GetStaticObject(std::string_view field, std::string_view signature) const {
    JNIEnv& env = Env();
    LocalFrame frame(env);
    const std::string name(field), type(signature);
    // The signature must be the field's declared type; that of a subclass held in it is not found.
    // This lookup may also run the class's static initialiser, so the check below can report an
    // exception from there.
    jfieldID id = env.GetStaticFieldID(Get(), name.c_str(), type.c_str());
    CheckException(env, m_Name + "." + name);
    jobject value = env.GetStaticObjectField(Get(), id);
    CheckException(env, m_Name + "." + name);
    return Object::FromLocal(env, value);
}

void Class::CallStatic(std::string_view method, Arguments args) const {
    JNIEnv& env = Env();
    LocalFrame frame(env);
    CallStaticMethod(env, Get(), method, args, Result::Void, {});
}

Object Class::CallStaticObject(std::string_view method, std::string_view resultSignature,
                               Arguments args) const {
    JNIEnv& env = Env();
    LocalFrame frame(env);
    // The global reference is made before the frame closes, since the return value is built before
    // locals are destroyed.
    return Object::FromLocal(env,
                             CallStaticMethod(env, Get(), method, args, Result::Object, resultSignature).l);
}

// One object shared by all callers, who may change it through the reference; CurrentActivity reads
// it afresh each time.
PlayerSettings& Player() {
    static PlayerSettings settings;
    return settings;
}

// Class and field are looked up on each call, so a replaced activity is seen the next time. An
// Object already handed out keeps the earlier one alive; a null field gives an empty Object.
Object CurrentActivity() {
    const PlayerSettings& player = Player();
    return Class(player.className).GetStaticObject(player.activityField);
}

// The class name takes dots, as ClassPathName converts it, while the signature goes to JNI
// unchanged and needs slashes.
Object StartStandInActivity() {
    return Class("org.veldmark.standin.GameActivity")
        .CallStaticObject("start", "Lorg/veldmark/standin/GameActivity;");
}

}  // namespace Java
