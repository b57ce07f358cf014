# tovrel_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [ENV <k=v...>] [LABELS <l...>] [TIMEOUT <s>])
# A QtTest executable registered with ctest. Widgets render offscreen.
function(tovrel_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TOVREL_BUILD_DIR=${CMAKE_BINARY_DIR};TOVREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};${T_ENV}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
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

# tovrel_precompile_headers(<dir>): every C++ target under <dir> loads one
# precompiled header of cmake/CommonHeaders.h, built once by tovrel_pch.
# The header's own build sees only the settings every target shares (Qt
# Core's definitions, the global options): clang refuses a precompiled
# header whose macros a target leaves out or defines otherwise, while a
# target may add macros of its own. Levels -O1 and -O2 share it.
function(tovrel_precompile_headers dir)
  set(anchor ${CMAKE_BINARY_DIR}/tovrel_pch/anchor.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// Builds the precompiled header that every target loads.\n")
  add_library(tovrel_pch OBJECT ${anchor})
  set_target_properties(tovrel_pch PROPERTIES AUTOMOC OFF)
  target_link_libraries(tovrel_pch PRIVATE Qt6::Core)
  foreach(dep Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core QCoro6::Network QCoro6::Coro)
    target_include_directories(tovrel_pch SYSTEM PRIVATE $<TARGET_PROPERTY:${dep},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_precompile_headers(tovrel_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/CommonHeaders.h)

  tovrel_targets_under(targets ${dir})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(target STREQUAL "tovrel_pch" OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM tovrel_pch)
  endforeach()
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
