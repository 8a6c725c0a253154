# zamctl's tests. The unit test links zamctl's own code (and libzam.so); the
# command-line tests run the built zamctl against the simulator, linking the
# test support library (which holds its own copy of the library) but never
# zamctl's code, so that no program holds the library twice.
find_package(GTest REQUIRED)
include(GoogleTest)
include(${PROJECT_SOURCE_DIR}/cmake/ZamThreadLabels.cmake)

add_executable(zamctl_unit_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/zamctl_unit_test.cpp)
target_link_libraries(zamctl_unit_test PRIVATE zamctl_core GTest::gtest_main)
gtest_discover_tests(zamctl_unit_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 120)
zam_thread_label(zamctl_unit_test unit SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/zamctl_unit_test.cpp)
add_executable(zamctl_security_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/zamctl_security_test.cpp)
target_link_libraries(zamctl_security_test PRIVATE zamctl_core GTest::gtest_main)
gtest_discover_tests(zamctl_security_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 120)
zam_thread_label(zamctl_security_test unit
                 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/zamctl_security_test.cpp)

add_library(zamctl_cli_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/cli_support.cpp)
target_link_libraries(zamctl_cli_support PUBLIC zam_test_support GTest::gtest
                      nlohmann_json::nlohmann_json PkgConfig::HTTPLIB util)
target_compile_definitions(zamctl_cli_support PUBLIC ZAMCTL_PATH="$<TARGET_FILE:zamctl>")
add_dependencies(zamctl_cli_support zamctl zam-sim)

foreach(name zamctl_cli_test zamctl_prometheus_test zamctl_demo_test zamctl_secure_test
             zamctl_bad_input_test)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/tests/${name}.cpp)
  target_link_libraries(${name} PRIVATE zamctl_cli_support GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS cli TIMEOUT 600)
  zam_thread_label(${name} cli SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/${name}.cpp
                   ${CMAKE_CURRENT_SOURCE_DIR}/tests/cli_support.cpp)
endforeach()
