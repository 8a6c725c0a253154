# snmp_bulk_bench writes its generated table into the build tree.
if(TARGET snmp_bulk_bench)
  target_compile_definitions(snmp_bulk_bench PRIVATE ZAM_BINARY_DIR="${PROJECT_BINARY_DIR}")
endif()
