# vesk_module(<target> <label> [DEPS ...]): one library from the folder's *.cpp,
# one test executable per tests/*_test.cpp, registered with CTest under <label>
# (tests/*_pg_test.cpp under the label pg, on the PostgreSQL test cluster;
# tests/*_engines_test.cpp, typed suites on both engines, under both).
function(vesk_module target label)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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
endfunction()

function(vesk_tests target label)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(test ${tests})
    get_filename_component(name ${test} NAME_WE)
    set(exe ${target}_${name})
    add_executable(${exe} ${test})
    target_link_libraries(${exe} PRIVATE ${target} GTest::gtest_main GTest::gmock)
    target_compile_definitions(${exe} PRIVATE VESK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    if(name MATCHES "_engines_test$")
      vesk_engine_tests(${exe} ${label})
    elseif(name MATCHES "_pg_test$")
      # PostgreSQL tests run on the throw-away cluster of the pg_cluster fixture.
      gtest_discover_tests(${exe} TEST_PREFIX "pg." PROPERTIES LABELS pg FIXTURES_REQUIRED pg_cluster
        ENVIRONMENT "VESK_PG_ENV=${PROJECT_BINARY_DIR}/pg-cluster/env" DISCOVERY_TIMEOUT 60)
    else()
      gtest_discover_tests(${exe} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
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
