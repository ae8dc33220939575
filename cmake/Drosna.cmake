# Shared build helpers. Every subsystem folder is one static library of all
# the sources in it, so adding a file needs no edit here.

function(drosna_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;QT;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  set(target drosna_${name})
  add_library(${target} STATIC ${srcs})
  # Embedded files (.qrc). A static library's resources are linked in only
  # when its code calls Q_INIT_RESOURCE(<qrc name>).
  set_target_properties(${target} PROPERTIES AUTORCC ON)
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

# Fuzz targets. drosna_fuzz(name SOURCES ... DEPENDS ... LIBS ...) takes sources
# that define LLVMFuzzerTestOneInput and a corpus/ folder beside them. Every
# build makes <name>_corpus_tests, a test program that feeds each corpus file
# to the entry point (ctest runs it as "<name>.*"). With DROSNA_FUZZ=ON and
# clang it also makes fuzz_<name>, the libFuzzer program; the libraries are
# then built with coverage instrumentation and the sanitizers.
if(DROSNA_FUZZ)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
    if(NOT DROSNA_SANITIZE)
      add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
      add_link_options(-fsanitize=address,undefined)
    endif()
  else()
    message(WARNING "DROSNA_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++); only the corpus tests are built")
  endif()
endif()

function(drosna_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  set(deps)
  foreach(d ${ARG_DEPENDS})
    list(APPEND deps drosna_${d})
  endforeach()
  if(DROSNA_TESTS)
    set(target ${name}_corpus_tests)
    add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/CorpusReplay.cpp)
    target_link_libraries(${target} PRIVATE drosna_testsupport ${deps} ${ARG_LIBS})
    target_compile_definitions(${target} PRIVATE DROSNA_FUZZ_CORPUS="${CMAKE_CURRENT_SOURCE_DIR}/corpus")
    gtest_discover_tests(${target}
      TEST_PREFIX "${name}."
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")
  endif()
  if(DROSNA_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${deps} ${ARG_LIBS})
  endif()
endfunction()
