# Shared build helpers: one library target per source folder, one test
# executable per subsystem or layer, benchmarks and fuzz targets.
include_guard(GLOBAL)

option(VELDMARK_WERROR "Treat warnings as errors (scripts/test turns it on)" OFF)
set(VELDMARK_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
if(VELDMARK_WERROR)
  list(APPEND VELDMARK_WARNINGS -Werror)
endif()

if(VELDMARK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# The fuzzers see the libraries' edges only when the libraries are built
# with coverage too, and their faults only with the sanitizers in them.
# Debian's RapidJSON trips UndefinedBehaviorSanitizer in its own stack on
# the first input; that header alone is left out.
if(VELDMARK_LIBFUZZER AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined
                      -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/ubsan-ignore.txt)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VELDMARK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
# cpp-httplib: the player's embedded server and the tests' local servers.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# What the player needs to run: the player itself and its sample content.
# Folders that make part of it add their targets with
# add_dependencies(player TARGET); scripts/demo builds only this.
if(NOT TARGET player)
  add_custom_target(player)
endif()

# veldmark_library(NAME SOURCES a.cpp ... [DEPS t ...] [PUBLIC_DEPS t ...])
function(veldmark_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${VELDMARK_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
  endif()
endfunction()

# veldmark_test(NAME SOURCES ... DEPS ... [THREADS] [ENV K=V ...])
# THREADS marks a test program that exercises several threads: the
# ThreadSanitizer build builds and runs only those.
set_property(GLOBAL PROPERTY VELDMARK_THREAD_TESTS "")
function(veldmark_test name)
  cmake_parse_arguments(ARG "THREADS" "" "SOURCES;DEPS;ENV" ${ARGN})
  if(VELDMARK_TSAN AND NOT ARG_THREADS)
    # The target still exists (folders may set its properties) but is not
    # built or run.
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # Every test reaches the shared helpers in tests/support.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VELDMARK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # One label each: gtest_discover_tests splits a list value into separate
  # property arguments.
  set(labels unit)
  if(ARG_THREADS)
    set(labels threads)
    set_property(GLOBAL APPEND PROPERTY VELDMARK_THREAD_TESTS ${name})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${labels}" ENVIRONMENT "${ARG_ENV}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# veldmark_benchmark(NAME SOURCES ... DEPS ...)
function(veldmark_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  # Every test reaches the shared helpers in tests/support.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VELDMARK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY VELDMARK_BENCHMARKS ${name})
endfunction()

# veldmark_fuzz(NAME SOURCE file.cpp CORPUS dir DEPS ...)
# The target defines LLVMFuzzerTestOneInput. It always builds a replay
# program that feeds every corpus file through it (a ctest test, so the
# sanitizer build replays the corpus); with VELDMARK_LIBFUZZER and clang it
# also builds the real fuzzer NAME_fuzzer.
function(veldmark_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  if(VELDMARK_TSAN)
    add_executable(${name}_replay EXCLUDE_FROM_ALL ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${ARG_DEPS})
    return()
  endif()
  add_executable(${name}_replay ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_compile_options(${name}_replay PRIVATE ${VELDMARK_WARNINGS})
  target_link_libraries(${name}_replay PRIVATE ${ARG_DEPS})
  add_test(NAME fuzz_replay.${name}
           COMMAND ${name}_replay ${ARG_CORPUS})
  set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS "fuzz")
  if(VELDMARK_LIBFUZZER AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name}_fuzzer ${ARG_SOURCE})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name}_fuzzer PRIVATE ${ARG_DEPS})
  endif()
endfunction()

# veldmark_add_source_folders(EXCLUDE name ...)
# Adds every folder of the source tree that has a CMakeLists.txt, nearest the
# top first: a folder with one adds what lies below it itself, a folder
# without one is searched. Hidden folders, build folders and the EXCLUDE
# names at the top are left out.
function(veldmark_add_source_folders)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(pending "")
  file(GLOB top LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
  foreach(entry IN LISTS top)
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${entry} AND NOT entry IN_LIST ARG_EXCLUDE
       AND NOT entry MATCHES "^build")
      list(APPEND pending ${entry})
    endif()
  endforeach()
  set(found "")
  while(pending)
    list(POP_FRONT pending dir)
    get_filename_component(leaf ${dir} NAME)
    if(leaf MATCHES "^\\." OR leaf STREQUAL "node_modules")
      continue()
    endif()
    if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      list(APPEND found ${dir})
      continue()
    endif()
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${dir}/*)
    foreach(child IN LISTS children)
      if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${child})
        list(APPEND pending ${child})
      endif()
    endforeach()
  endwhile()
  list(SORT found)
  foreach(dir IN LISTS found)
    add_subdirectory(${PROJECT_SOURCE_DIR}/${dir} ${PROJECT_BINARY_DIR}/${dir})
  endforeach()
endfunction()

# Adds every folder below the current one that has a CMakeLists.txt (tests/,
# bench/ and fuzz/ mirror the source tree, so their folders nest).
function(veldmark_add_subfolders)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(file IN LISTS lists)
    get_filename_component(dir ${file} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# The project's libraries a program that loads code modules holds for them,
# where they exist.
set(VELDMARK_HOST_LIBRARIES
  base framework_core framework_data framework_version_lists
  platform_engine platform_ui platform_gui platform_net platform_packages platform_packages_signing
  platform_hotupdate platform_hotupdate_format platform_crashreport platform_java platform_json
  platform_render platform_kit
  publisher_sdk launcher render_features dev_console)

# veldmark_module_host(TARGET [LIBRARIES lib ...])
# A program that loads code modules (the player, and the tests that load
# them): the host libraries (all of VELDMARK_HOST_LIBRARIES by default) are
# linked whole and the program exports its symbols, so a module, which links
# none of them, binds to the program's one copy of each registry, table and
# entry point.
function(veldmark_module_host target)
  cmake_parse_arguments(ARG "" "" "LIBRARIES" ${ARGN})
  if(NOT ARG_LIBRARIES)
    set(ARG_LIBRARIES ${VELDMARK_HOST_LIBRARIES})
  endif()
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  # Folders are added in name order (apps/ before the libraries): link once
  # every library exists.
  # A deferred call expands its arguments when it runs: expand them now.
  list(JOIN ARG_LIBRARIES " " libraries)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${PROJECT_SOURCE_DIR}\" CALL _veldmark_link_host ${target} ${libraries})")
endfunction()

function(_veldmark_link_host target)
  set(archives "")
  foreach(lib IN LISTS ARGN)
    if(NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(type ${lib} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    string(APPEND archives ",$<TARGET_FILE:${lib}>")
    # Linked as usual too: builds it first and brings its dependencies.
    target_link_libraries(${target} PRIVATE ${lib})
  endforeach()
  # One option ahead of the objects (options are de-duplicated one by one):
  # every member is taken here, so the later plain archives add nothing twice.
  target_link_options(${target} PRIVATE "LINKER:--whole-archive${archives},--no-whole-archive")
endfunction()

# veldmark_code_module(NAME SOURCES ... [OUTPUT_NAME file] [CONTENT_VERSION text])
# A code module: a shared library loaded from bytes by a module host. It
# links none of the host's libraries (only their headers) and carries its
# build id and content version in ELF notes that the runtime reads without
# running it. OUTPUT_NAME is the whole file name (NAME.so by default).
function(veldmark_code_module name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;CONTENT_VERSION" "SOURCES" ${ARGN})
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${name}.so)
  endif()
  if(NOT ARG_CONTENT_VERSION)
    set(ARG_CONTENT_VERSION 0)
  endif()
  if(NOT ARG_CONTENT_VERSION MATCHES "^[A-Za-z0-9._+-]+$")
    message(FATAL_ERROR "content version '${ARG_CONTENT_VERSION}' of ${name}: letters, digits and ._+- only")
  endif()
  set(note ${CMAKE_CURRENT_BINARY_DIR}/${name}_note.cpp)
  file(CONFIGURE OUTPUT ${note} CONTENT
"// Generated by veldmark_code_module: the content-version note of ${ARG_OUTPUT_NAME}.
__asm__(
    \".pushsection .note.veldmark.module,\\\"a\\\",%note\\n\"
    \".balign 4\\n\"
    \".long 9\\n\"
    \".long 2f - 1f\\n\"
    \".long 1\\n\"
    \".asciz \\\"Veldmark\\\"\\n\"
    \".balign 4\\n\"
    \"1: .asciz \\\"${ARG_CONTENT_VERSION}\\\"\\n\"
    \"2: .balign 4\\n\"
    \".popsection\\n\");
")
  add_library(${name} SHARED ${ARG_SOURCES} ${note})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VELDMARK_WARNINGS})
  target_link_options(${name} PRIVATE -Wl,--build-id=sha1)
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${ARG_OUTPUT_NAME})
endfunction()
