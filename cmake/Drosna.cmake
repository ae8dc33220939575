# Shared build helpers. Every subsystem folder is one static library of all
# the sources in it, so adding a file needs no edit here.

function(drosna_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;QT;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target drosna_${name})
  add_library(${target} STATIC ${srcs})
  if(NOT srcs)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  set(qtlibs Qt6::Core)
  foreach(q ${ARG_QT})
    list(APPEND qtlibs Qt6::${q})
  endforeach()
  set(deps)
  foreach(d ${ARG_DEPENDS})
    list(APPEND deps drosna_${d})
  endforeach()
  target_link_libraries(${target} PUBLIC ${deps} ${qtlibs} ${ARG_LIBS})
endfunction()

# One test program per subsystem: every .cpp in tests/<name>/ with the
# shared main that starts an offscreen Qt application.
function(drosna_tests name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  set(target ${name}_tests)
  add_executable(${target} ${srcs})
  set(deps)
  foreach(d ${ARG_DEPENDS})
    list(APPEND deps drosna_${d})
  endforeach()
  target_link_libraries(${target} PRIVATE drosna_testsupport ${deps} ${ARG_LIBS})
  target_compile_definitions(${target} PRIVATE DROSNA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             DROSNA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")
endfunction()

# Each tests/<subsystem>/ folder with a CMakeLists.txt is one test program.
macro(drosna_add_test_dirs)
  file(GLOB test_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(d ${test_dirs})
    if(IS_DIRECTORY ${d} AND EXISTS ${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endmacro()
