# Shared build helpers.

# Our own code builds with warnings as errors.
function(torvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter)
endfunction()

# torvane_library(NAME SOURCES ... DEPS ...): a static library of our own code,
# with the repository root on its include path ("platform/ui/Window.h").
function(torvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  torvane_warnings(${name})
endfunction()

# torvane_test(NAME SOURCES ... DEPS ... [LABELS ...] [TIMEOUT s] [RESOURCES target]):
# one GoogleTest executable registered with CTest. Unit tests run on the headless
# backend unless they say otherwise. A test that embeds documents of its own links
# a resource table made with torvane_resources; the rest link the empty one.
function(torvane_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCES" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_RESOURCES)
    set(ARG_RESOURCES torvane_res_default)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ${ARG_RESOURCES} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  torvane_warnings(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  set(env "TORVANE_BACKEND=headless;TORVANE_TEST_BIN=${CMAKE_BINARY_DIR}/bin;TORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  # The sanitizer builds (TORVANE_ASAN, TORVANE_TSAN in CMakeLists.txt): the
  # test and every program it starts report with stacks, leak checks stay on,
  # and the only suppressions are the system libraries' in tests/sanitizers/.
  set(supp ${PROJECT_SOURCE_DIR}/tests/sanitizers)
  if(TORVANE_ASAN)
    list(APPEND env
      "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1:fast_unwind_on_malloc=0:malloc_context_size=40"
      "LSAN_OPTIONS=suppressions=${supp}/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=suppressions=${supp}/ubsan.supp:print_stacktrace=1:halt_on_error=1"
      # GLib's slice allocator would keep every GObject and list node in
      # chunks of its own, where a leaked one is never seen.
      "G_SLICE=always-malloc")
  elseif(TORVANE_TSAN)
    list(APPEND env "TSAN_OPTIONS=suppressions=${supp}/tsan.supp:print_suppressions=0:second_deadlock_stack=1")
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "${env}")
endfunction()

# torvane_resources(NAME MANIFEST file [OVERRIDE TYPE ID PATH ...]):
# compiles the files a manifest names into an object library that defines the
# executable's resource table (looked up with platform/base/Resources.h).
# A manifest line is "TYPE ID PATH", PATH relative to the manifest; '#' starts a
# comment. OVERRIDE triples replace (or add) entries, which is how a branded
# client or a test embeds documents of its own. Every executable links exactly
# one resource table.
function(torvane_resources name)
  cmake_parse_arguments(ARG "" "MANIFEST" "OVERRIDE" ${ARGN})
  get_filename_component(manifest_dir ${ARG_MANIFEST} DIRECTORY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_MANIFEST})
  file(STRINGS ${ARG_MANIFEST} lines)
  set(keys "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REGEX MATCH "^([A-Z]+)[ \t]+([0-9]+)[ \t]+(.+)$" m "${line}")
    if(NOT m)
      message(FATAL_ERROR "${ARG_MANIFEST}: bad resource line '${line}'")
    endif()
    set(key "${CMAKE_MATCH_1}_${CMAKE_MATCH_2}")
    list(APPEND keys ${key})
    set(path_${key} "${manifest_dir}/${CMAKE_MATCH_3}")
  endforeach()
  set(ov ${ARG_OVERRIDE})
  list(LENGTH ov n)
  set(i 0)
  while(i LESS n)
    list(GET ov ${i} t)
    math(EXPR j "${i}+1")
    list(GET ov ${j} rid)
    math(EXPR k "${i}+2")
    list(GET ov ${k} p)
    set(key "${t}_${rid}")
    list(APPEND keys ${key})
    get_filename_component(p "${p}" ABSOLUTE)
    set(path_${key} "${p}")
    math(EXPR i "${i}+3")
  endwhile()
  list(REMOVE_DUPLICATES keys)

  set(asm "${CMAKE_CURRENT_BINARY_DIR}/${name}_data.S")
  set(cpp "${CMAKE_CURRENT_BINARY_DIR}/${name}_table.cpp")
  set(asm_text "\t.section .rodata\n")
  set(decl "")
  set(rows "")
  set(deps "")
  set(idx 0)
  string(MAKE_C_IDENTIFIER "${name}" cname)
  foreach(key IN LISTS keys)
    string(REGEX MATCH "^([A-Z]+)_([0-9]+)$" m "${key}")
    set(sym "${cname}_r${idx}")
    set(p "${path_${key}}")
    if(NOT EXISTS "${p}")
      message(FATAL_ERROR "resource ${key}: no file ${p}")
    endif()
    list(APPEND deps "${p}")
    string(APPEND asm_text "\t.balign 16\n\t.global ${sym}_begin\n\t.global ${sym}_end\n${sym}_begin:\n\t.incbin \"${p}\"\n${sym}_end:\n")
    string(APPEND decl "extern \"C\" const unsigned char ${sym}_begin[];\nextern \"C\" const unsigned char ${sym}_end[];\n")
    string(APPEND rows "    {\"${CMAKE_MATCH_1}\", ${CMAKE_MATCH_2}, ${sym}_begin, ${sym}_end},\n")
    math(EXPR idx "${idx}+1")
  endforeach()
  string(APPEND asm_text "\t.section .note.GNU-stack,\"\",@progbits\n")
  file(GENERATE OUTPUT ${asm} CONTENT "${asm_text}")
  file(GENERATE OUTPUT ${cpp} CONTENT
"// Generated by torvane_resources from ${ARG_MANIFEST}; do not edit.
#include \"platform/base/Resources.h\"
${decl}
namespace {
const ResourceEntry kEntries[] = {
${rows}    {nullptr, 0, nullptr, nullptr},
};
}  // namespace
const ResourceEntry* TorvaneResourceTable() { return kEntries; }
")
  add_library(${name} OBJECT ${asm} ${cpp})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS "${deps}")
endfunction()

# torvane_client(NAME [CONFIG file] [SKIN file] [PNGDIR dir] [ICON file]):
# a branded client: the default client with another configuration (XML 400),
# skin (XML 401), skin images (every <id>.png in PNGDIR replaces or adds PNG
# <id>) and icon (ICON 128). An operator brands a build this way without
# touching code; tests embed their own documents the same way.
function(torvane_client name)
  cmake_parse_arguments(ARG "" "CONFIG;SKIN;PNGDIR;ICON" "" ${ARGN})
  set(ov "")
  if(ARG_CONFIG)
    list(APPEND ov XML 400 ${ARG_CONFIG})
  endif()
  if(ARG_SKIN)
    list(APPEND ov XML 401 ${ARG_SKIN})
  endif()
  if(ARG_ICON)
    list(APPEND ov ICON 128 ${ARG_ICON})
  endif()
  if(ARG_PNGDIR)
    file(GLOB pngs ${ARG_PNGDIR}/*.png)
    foreach(png IN LISTS pngs)
      get_filename_component(stem ${png} NAME_WE)
      if(stem MATCHES "^[0-9]+$")
        list(APPEND ov PNG ${stem} ${png})
      endif()
    endforeach()
  endif()
  torvane_resources(${name}_res MANIFEST ${PROJECT_SOURCE_DIR}/res/resources.txt OVERRIDE ${ov})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/app/main.cpp)
  target_link_libraries(${name} PRIVATE tv_app ${name}_res)
  torvane_warnings(${name})
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt, in
# name order, so each area owns its folder without editing a shared list.
macro(torvane_add_subfolders)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
