# Helpers shared by every folder's CMakeLists.

# Flags for engine code: warnings, no exceptions (errors unwind with longjmp), hidden
# symbols so that the renderer libraries export nothing but their entry.
add_library(lf_engine_flags INTERFACE)
target_compile_options(lf_engine_flags INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
  -fvisibility=hidden
  $<$<BOOL:${LF_WERROR}>:-Werror>)
target_include_directories(lf_engine_flags INTERFACE ${PROJECT_SOURCE_DIR})

# lf_subsystem_library(<name> [LINKS ...]): one static library of every source in the
# calling folder (not its subfolders), so that adding a file needs no CMake edit.
function(lf_subsystem_library name)
  cmake_parse_arguments(ARG "" "" "LINKS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  # The engine's flags stay private: tests and tools that link a library keep exceptions.
  target_link_libraries(${name} PRIVATE lf_engine_flags PUBLIC ${ARG_LINKS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# lf_add_test(<name> LINKS ... [SOURCES ...]): a GoogleTest program of the calling folder.
function(lf_add_test name)
  cmake_parse_arguments(ARG "" "" "LINKS;SOURCES;LABELS" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    LF_RUNTIME_DIR="${LF_RUNTIME_DIR}" LF_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
