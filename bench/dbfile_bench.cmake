find_package(SQLite3 REQUIRED)
target_link_libraries(dbfile_bench PRIVATE SQLite::SQLite3)
target_compile_definitions(dbfile_bench PRIVATE ZAM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
