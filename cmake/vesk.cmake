# vesk_module(<target> <label> [EXCLUDE ...] [DEPS ...]): one library from the
# folder's *.cpp but those excluded (a target of their own), and its tests (see vesk_tests).
function(vesk_module target label)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(${target} STATIC ${sources})
  # lib/ sees only itself, so an include that points up a floor does not compile.
  set(lib_dir ${PROJECT_SOURCE_DIR}/lib)
  cmake_path(IS_PREFIX lib_dir ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE in_lib)
  if(in_lib)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/lib)
  else()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/lib ${PROJECT_SOURCE_DIR})
  endif()
  target_link_libraries(${target} PUBLIC Threads::Threads ${ARG_DEPS})
  vesk_tests(${target} ${label})
  set(VESK_TEST_PROGRAMS ${VESK_TEST_PROGRAMS} PARENT_SCOPE)
endfunction()

# vesk_tests(<target> <label>): the folder's tests/*_test.cpp as one test
# program <target>_tests, each case registered with CTest under <label>; the
# PostgreSQL instances of its typed suites (.../Postgres) under the label pg,
# on the throw-away cluster of the pg_cluster fixture. The program made is left
# in VESK_TEST_PROGRAMS for the caller's own settings.
function(vesk_tests target label)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  set(programs)
  if(tests)
    vesk_test_program(${target}_tests ${target} ${tests})
    vesk_engine_tests(${target}_tests ${label})
    list(APPEND programs ${target}_tests)
  endif()
  set(VESK_TEST_PROGRAMS ${programs} PARENT_SCOPE)
endfunction()

# Every test program links the test support; the part with the test databases
# comes with every floor from platform/ up, as lib/ sees only itself.
function(vesk_test_program exe target)
  add_executable(${exe} ${ARGN})
  target_link_libraries(${exe} PRIVATE ${target} vesk_testsupport GTest::gtest_main GTest::gmock)
  set(lib_dir ${PROJECT_SOURCE_DIR}/lib)
  cmake_path(IS_PREFIX lib_dir ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE in_lib)
  if(NOT in_lib)
    target_link_libraries(${exe} PRIVATE vesk_testsupport_db)
  endif()
  target_compile_definitions(${exe} PRIVATE VESK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  # The tests' own code is optimised only lightly: it builds in half the time,
  # and the code under test keeps the build's optimisation.
  target_compile_options(${exe} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
endfunction()

# A typed suite's instances on the standard driver and on PostgreSQL (named
# .../Sqlite and .../Postgres), registered apart: the latter on the test cluster,
# the former with the plain tests of the file.
function(vesk_engine_tests exe label)
  gtest_discover_tests(${exe} TEST_FILTER "-*/Postgres.*" PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${exe} TEST_PREFIX "pg." TEST_FILTER "*/Postgres.*"
    PROPERTIES LABELS pg FIXTURES_REQUIRED pg_cluster
    ENVIRONMENT "VESK_PG_ENV=${PROJECT_BINARY_DIR}/pg-cluster/env" DISCOVERY_TIMEOUT 60)
endfunction()
