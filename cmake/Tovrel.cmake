# How long ctest lets a test program run before it kills it, in seconds. It
# must hold the longest a passing program can take on a starved machine, so
# that a program fails on what it checks and never by being killed while it
# passes: its time on an idle machine (the fixed waits: deadlines, delays),
# plus 40 times its CPU time (beside a dozen other programs and a build, work
# took 10 to 40 times its CPU time), plus 10 s for each simulator it starts
# and 1 s for each other program (a start is paging and linking as much as
# CPU, and took up to 10 s). That comes under this for all but the heaviest
# programs, which give their own TIMEOUT figured the same way. A program that
# hangs is killed at its bound: a passing suite takes no longer for it.
set(TOVREL_TEST_TIMEOUT 300)

# tovrel_register_test(NAME <name> COMMAND <command> [<argument>...] [TIMEOUT <s>] [ENV <k=v...>] [LABELS <l...>]
#                      [UNGUARDED])
# Registers a command with ctest as a test: every test is registered this way
# (tests/CMakeLists.txt checks it).
# - The command runs under tovrel_test_guard (tests/support/TestGuard.cpp),
#   unless UNGUARDED: whatever it started and left running is ended once it
#   has ended, however it ended (aborted by QtTest, crashed, killed).
# - A command that checked nothing where it ran is counted skipped: one that
#   returns 77, and a QtTest program all of whose functions were skipped (the
#   guard returns 77 for it, with the reason).
# - QtTest's own limit on one test function (5 minutes unless told) is the
#   test's TIMEOUT, so a function that takes long on a starved machine is
#   bounded by that one bound alone.
# - The environment: widgets offscreen; TOVREL_BUILD_DIR and TOVREL_SOURCE_DIR,
#   how a test finds the build and source folders; and an update feed on this
#   machine where nothing answers, so that nothing looks up the built-in
#   feed's host (a test that starts the app with a feed of its own names
#   that). ENV adds to it or overrides it.
# - UNGUARDED: the command runs as it is, and no exit code counts as
#   skipped. Only for the guard's own test: its verdict must not pass through
#   the guard it judges, or a guard that turned every failure into a skip (or
#   a pass) would pass its own test. Such a command ends what it starts itself.
# The command's first word is taken as is: name a target's program with
# $<TARGET_FILE:...>. Arguments keep their semicolons (a script for sh -c).
function(tovrel_register_test)
  cmake_parse_arguments(PARSE_ARGV 0 T "UNGUARDED" "NAME;TIMEOUT" "COMMAND;ENV;LABELS")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${TOVREL_TEST_TIMEOUT})
  endif()
  math(EXPR function_ms "${T_TIMEOUT} * 1000")
  if(T_UNGUARDED)
    add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  else()
    add_test(NAME ${T_NAME} COMMAND $<TARGET_FILE:tovrel_test_guard> ${T_COMMAND})
    set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
  set_property(GLOBAL APPEND PROPERTY TOVREL_REGISTERED_TESTS ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=${function_ms};TOVREL_BUILD_DIR=${CMAKE_BINARY_DIR};TOVREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};TOVREL_RELEASE_FEED_HOST=127.0.0.1:9;${T_ENV}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# tovrel_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [ENV <k=v...>] [LABELS <l...>] [TIMEOUT <s>]
#                 [UNGUARDED])
# A QtTest executable registered with ctest (tovrel_register_test). Widgets
# render offscreen.
function(tovrel_add_test)
  cmake_parse_arguments(T "UNGUARDED" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(options)
  foreach(option TIMEOUT ENV LABELS)
    if(T_${option})
      list(APPEND options ${option} ${T_${option}})
    endif()
  endforeach()
  if(T_UNGUARDED)
    list(APPEND options UNGUARDED)
  endif()
  tovrel_register_test(NAME ${T_NAME} COMMAND $<TARGET_FILE:${T_NAME}> ${options})
endfunction()

# Fails the configuration when a test under <dir> was registered some other
# way than tovrel_register_test.
function(tovrel_check_tests_registered dir)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  get_property(registered GLOBAL PROPERTY TOVREL_REGISTERED_TESTS)
  foreach(test ${tests})
    if(NOT test IN_LIST registered)
      message(FATAL_ERROR "Test ${test} is registered without tovrel_register_test (cmake/Tovrel.cmake)")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tovrel_check_tests_registered(${sub})
  endforeach()
endfunction()

# Adds every listed subfolder that has a CMakeLists.txt, so a subsystem joins
# the build by adding its own folder and nothing else.
function(tovrel_add_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# tovrel_precompile_headers(<name> <dirs> [<options>...]): every C++ target
# defined under <dirs> loads one precompiled header of cmake/CommonHeaders.h,
# built once by the object library <name> with the compile <options> those
# targets add (an optimisation level other than the build's). The header's
# own build sees only the settings every target shares (Qt Core's
# definitions, the global options): clang refuses a precompiled header whose
# macros a target leaves out or defines otherwise (-O0 against -O1 or -O2
# among them), while a target may add macros of its own. So a target or a
# source that sets an optimisation level of its own (a hot path, a
# benchmark) builds without the header where that level's macros differ
# from the header's, as they do in an unoptimised build.
function(tovrel_precompile_headers name dirs)
  set(anchor ${CMAKE_BINARY_DIR}/${name}/anchor.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// Builds the precompiled header that the targets load.\n")
  add_library(${name} OBJECT ${anchor})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_compile_options(${name} PRIVATE ${ARGN})
  target_link_libraries(${name} PRIVATE Qt6::Core)
  foreach(dep Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core QCoro6::Network QCoro6::Coro)
    target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:${dep},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/CommonHeaders.h)

  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  tovrel_optimisation_macros(header ${flags} ${ARGN})
  if(NOT header)
    set(header none)
  endif()

  tovrel_compiled_targets_under(targets "${dirs}")
  foreach(target ${targets})
    # The header's own options count as the header's, not the target's.
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(options AND ARGN)
      list(REMOVE_ITEM options ${ARGN})
    endif()
    tovrel_optimisation_macros(own ${options})
    if(own AND NOT own STREQUAL header)
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${name})
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
      get_source_file_property(options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      tovrel_optimisation_macros(own ${options})
      if(own AND NOT own STREQUAL header)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# tovrel_optimisation_macros(<out> <options>...): which of the optimisation
# macros the last -O among <options> sets: "none" (-O0), "speed"
# (__OPTIMIZE__: -O, -O1 to -O3, -Og), "size" (with __OPTIMIZE_SIZE__: -Os,
# -Oz) or "fast" (with __FAST_MATH__: -Ofast); empty where no option sets a
# level. An option given for one configuration only, $<$<CONFIG:c>:...>,
# counts in that configuration.
function(tovrel_optimisation_macros out)
  set(macros "")
  foreach(option ${ARGN})
    if(option MATCHES "^\\$<\\$<CONFIG:([^>]*)>:(.*)>$")
      string(TOUPPER "${CMAKE_MATCH_1}" wanted)
      string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
      if(NOT wanted STREQUAL config)
        continue()
      endif()
      set(option "${CMAKE_MATCH_2}")
    endif()
    if(option MATCHES "^-O(.*)$")
      if(CMAKE_MATCH_1 STREQUAL "0")
        set(macros none)
      elseif(CMAKE_MATCH_1 MATCHES "^[sz]$")
        set(macros size)
      elseif(CMAKE_MATCH_1 STREQUAL "fast")
        set(macros fast)
      else()
        set(macros speed)
      endif()
    endif()
  endforeach()
  set(${out} ${macros} PARENT_SCOPE)
endfunction()

# The targets defined in <dirs> and the folders below them that compile
# sources (programs and libraries, not custom targets or imported ones).
function(tovrel_compiled_targets_under out dirs)
  set(compiled)
  foreach(dir ${dirs})
    tovrel_targets_under(targets ${dir})
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$")
        list(APPEND compiled ${target})
      endif()
    endforeach()
  endforeach()
  set(${out} ${compiled} PARENT_SCOPE)
endfunction()

# The build's targets defined in <dir> and the folders below it.
function(tovrel_targets_under out dir)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tovrel_targets_under(more ${sub})
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tovrel_check_headers(<target>): every header in <target>'s folder compiles
# as the only include of a source, with <target>'s include folders,
# definitions and options: a header that uses what only an earlier include
# brought in fails here, where the unity units and the precompiled header
# would hide it. Builds an object library <target>_headers of one generated
# source per header; nothing links it.
function(tovrel_check_headers target)
  get_target_property(dir ${target} SOURCE_DIR)
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  set(sources)
  foreach(header ${headers})
    cmake_path(GET header STEM stem)
    set(source ${CMAKE_BINARY_DIR}/header-check/${target}/${stem}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
    list(APPEND sources ${source})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${target}_headers OBJECT ${sources})
  set_target_properties(${target}_headers PROPERTIES AUTOMOC OFF UNITY_BUILD OFF DISABLE_PRECOMPILE_HEADERS ON)
  # Linked so that the libraries it uses (Qt's) are system folders, as for <target>.
  target_link_libraries(${target}_headers PRIVATE ${target})
  target_include_directories(${target}_headers PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target}_headers PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  target_compile_options(${target}_headers PRIVATE $<TARGET_PROPERTY:${target},COMPILE_OPTIONS>)
endfunction()
