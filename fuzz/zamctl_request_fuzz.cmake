# The parsers of zamctl's outside input, compiled in from the tool's sources.
find_package(OpenSSL REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBXCRYPT REQUIRED IMPORTED_TARGET libxcrypt)
target_sources(zamctl_request_fuzz PRIVATE
  ${PROJECT_SOURCE_DIR}/tools/zamctl/request.cpp ${PROJECT_SOURCE_DIR}/tools/zamctl/hosts.cpp
  ${PROJECT_SOURCE_DIR}/tools/zamctl/security.cpp)
target_include_directories(zamctl_request_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tools/zamctl)
target_link_libraries(zamctl_request_fuzz PRIVATE OpenSSL::Crypto yaml-cpp PkgConfig::LIBXCRYPT)
