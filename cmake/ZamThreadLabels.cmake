# The ctest label "threads": every test program that starts a thread carries
# it, and the ThreadSanitizer stage of scripts/test builds and runs exactly
# those programs. scripts/check-thread-labels runs the programs and lists any
# that starts a thread without the label.
#
#   zam_thread_label(NAME LABEL SOURCES file...)
#
# after gtest_discover_tests(NAME ... PROPERTIES LABELS LABEL): when NAME ends
# in _mt_test, or one of the files, or a header of the source tree that one of
# them includes with quotes, holds something that starts a thread, the
# discovered tests of NAME get the labels LABEL and "threads", and NAME is
# listed in <build>/thread_programs.txt.

include_guard(GLOBAL)

function(zam_starts_threads result)
  # What starts a thread: threads of its own, a library handle (its loader
  # thread), the SNMP and card simulators (a server thread each), an HTTP
  # client or server. (Set here: a variable of the module would be seen only
  # in the directory that included it first.)
  set(starters "std::thread|std::jthread|std::async|JThreadCreate|CSnmpSimulator|PrinterSim")
  string(APPEND starters "|CardSim|zamtest::Library|CZAM\\(|httplib::")
  set(${result} OFF PARENT_SCOPE)
  set(files ${ARGN})
  foreach(src ${ARGN})
    get_filename_component(dir ${src} DIRECTORY)
    file(STRINGS ${src} includes REGEX "^#include \"[^\"]+\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      foreach(base ${dir} ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
        if(EXISTS ${base}/${header})
          list(APPEND files ${base}/${header})
        endif()
      endforeach()
    endforeach()
  endforeach()
  foreach(file ${files})
    # A change of the file configures again, so that the label follows it.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(STRINGS ${file} hits REGEX "${starters}")
    if(hits)
      set(${result} ON PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# The labels are set when ctest reads the directory, after the discovered
# tests of every program of it are known: a file of this directory, included
# last (discovered tests take a single label through gtest_discover_tests).
function(zam_thread_label name label)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  zam_starts_threads(threaded ${ARG_SOURCES})
  if(NOT threaded AND NOT name MATCHES "_mt_test$")
    return()
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/thread_labels.cmake)
  get_property(started GLOBAL PROPERTY ZAM_THREAD_LABEL_FILES)
  if(NOT file IN_LIST started)
    set_property(GLOBAL APPEND PROPERTY ZAM_THREAD_LABEL_FILES ${file})
    file(WRITE ${file} "")
    # A deferred call reads its arguments when it runs: the name goes in now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL set_property DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES [[${file}]])")
  endif()
  file(APPEND ${file}
       "foreach(test IN LISTS ${name}_TESTS)\n"
       "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${label};threads\")\n"
       "endforeach()\n")
  set_property(GLOBAL APPEND PROPERTY ZAM_THREAD_PROGRAMS ${name})
endfunction()

# The programs to build for the label, one a line (scripts/test), written
# when the whole project has been read.
function(zam_write_thread_programs)
  get_property(programs GLOBAL PROPERTY ZAM_THREAD_PROGRAMS)
  list(JOIN programs "\n" text)
  file(WRITE ${PROJECT_BINARY_DIR}/thread_programs.txt "${text}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zam_write_thread_programs)
