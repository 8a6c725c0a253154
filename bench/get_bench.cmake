target_compile_definitions(get_bench PRIVATE ZAM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
