# snmp_access_bench compares the SNMP access functions with bare clients and
# with net-snmp's library walking the same rows.
if(TARGET snmp_access_bench)
  find_library(ZAM_NETSNMP_LIB netsnmp)
  find_path(ZAM_NETSNMP_INCLUDE net-snmp/net-snmp-includes.h)
  target_compile_definitions(snmp_access_bench PRIVATE ZAM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(ZAM_NETSNMP_LIB AND ZAM_NETSNMP_INCLUDE)
    target_include_directories(snmp_access_bench PRIVATE ${ZAM_NETSNMP_INCLUDE})
    target_link_libraries(snmp_access_bench PRIVATE ${ZAM_NETSNMP_LIB})
    target_compile_definitions(snmp_access_bench PRIVATE ZAM_HAVE_NETSNMP=1)
  endif()
endif()
