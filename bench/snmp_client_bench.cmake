# snmp_client_bench compares our client with net-snmp's own library.
if(TARGET snmp_client_bench)
  find_library(ZAM_NETSNMP_LIB netsnmp)
  find_path(ZAM_NETSNMP_INCLUDE net-snmp/net-snmp-includes.h)
  if(ZAM_NETSNMP_LIB AND ZAM_NETSNMP_INCLUDE)
    target_include_directories(snmp_client_bench PRIVATE ${ZAM_NETSNMP_INCLUDE})
    target_link_libraries(snmp_client_bench PRIVATE ${ZAM_NETSNMP_LIB})
    target_compile_definitions(snmp_client_bench PRIVATE ZAM_HAVE_NETSNMP=1
      ZAM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  else()
    message(STATUS "libnetsnmp not found: snmp_client_bench runs without the net-snmp peer")
    target_compile_definitions(snmp_client_bench PRIVATE ZAM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  endif()
endif()
