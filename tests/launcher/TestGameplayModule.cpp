// A gameplay module for the launcher's tests: a real shared library that
// the code-module runtime loads from bytes; nothing in it runs.
extern "C" const char* veldmark_launcher_test_module() {
    return "launcher test module";
}
