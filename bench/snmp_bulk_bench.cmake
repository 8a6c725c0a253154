# snmp_bulk_bench writes its generated table into the build tree, reads the
# sample model tree, and compares with net-snmp's library when it is there.
if(TARGET snmp_bulk_bench)
  target_compile_definitions(snmp_bulk_bench PRIVATE ZAM_BINARY_DIR="${PROJECT_BINARY_DIR}"
    ZAM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  find_library(ZAM_NETSNMP_LIB netsnmp)
  find_path(ZAM_NETSNMP_INCLUDE net-snmp/net-snmp-includes.h)
  if(ZAM_NETSNMP_LIB AND ZAM_NETSNMP_INCLUDE)
    target_include_directories(snmp_bulk_bench PRIVATE ${ZAM_NETSNMP_INCLUDE})
    target_link_libraries(snmp_bulk_bench PRIVATE ${ZAM_NETSNMP_LIB})
    target_compile_definitions(snmp_bulk_bench PRIVATE ZAM_HAVE_NETSNMP=1)
  endif()
endif()
