# The two shapes every folder's build takes: a library made of the .cpp
# files of folders, and a test program made of the .cpp files of one.

# qz_library(name dir...): one static library from every .cpp in the
# folders (relative to the calling CMakeLists.txt). Sources include their
# headers by their path from the top of the tree.
function(qz_library name)
  set(srcs)
  foreach(dir ${ARGN})
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    message(FATAL_ERROR "qz_library(${name}): no sources in ${ARGN}")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# qz_tests(name dir libs...): one test program from every .cpp in dir,
# linked with the libraries and GoogleTest; each test case is a ctest
# case of its own. Test cases that use the link's ports take ports of
# their own (tests/support/ports.h), so any of them may run side by side.
function(qz_tests name dir)
  file(GLOB s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT s)
    message(FATAL_ERROR "qz_tests(${name}): no sources in ${dir}")
  endif()
  add_executable(${name} ${s})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QZ_BIN_DIR="${QZ_BIN_DIR}")
  # gcc 12 warns, at -O2 and above, of overlapping copies inside
  # std::string's operator+ (a false positive in its own headers, gcc bug
  # 105651); the tests build strings that way throughout.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-restrict)
  endif()
  # Each case's limit: 120 s, or QZ_TEST_TIMEOUT when the caller sets it.
  set(limit 120)
  if(QZ_TEST_TIMEOUT)
    set(limit ${QZ_TEST_TIMEOUT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${limit})
endfunction()
