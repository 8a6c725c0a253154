# zamctl's tests. The unit test links zamctl's own code (and libzam.so); the
# command-line tests run the built zamctl against the simulator, linking the
# test support library (which holds its own copy of the library) but never
# zamctl's code, so that no program holds the library twice.
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(zamctl_unit_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/zamctl_unit_test.cpp)
target_link_libraries(zamctl_unit_test PRIVATE zamctl_core GTest::gtest_main)
gtest_discover_tests(zamctl_unit_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 120)

add_executable(zamctl_cli_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/zamctl_cli_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/tests/cli_support.cpp)
target_link_libraries(zamctl_cli_test PRIVATE zam_test_support GTest::gtest_main
                      nlohmann_json::nlohmann_json PkgConfig::HTTPLIB util)
target_compile_definitions(zamctl_cli_test PRIVATE ZAMCTL_PATH="$<TARGET_FILE:zamctl>")
add_dependencies(zamctl_cli_test zamctl zam-sim)
gtest_discover_tests(zamctl_cli_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS cli TIMEOUT 600)
