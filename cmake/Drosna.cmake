# Shared build helpers. Every subsystem folder is one static library of all
# the sources in it, so adding a file needs no edit here.

# Precompiled headers: the standard library and Qt headers nearly every
# source includes, compiled once for all libraries and once for all test
# programs (the first target of each kind builds it, the others reuse it;
# their flags differ only in macros these headers never look at). The
# project's own headers stay out, so editing one rebuilds only its users.
set(DROSNA_PCH_STD <algorithm> <array> <cmath> <cstdint> <cstring> <deque> <functional>
    <map> <memory> <optional> <string> <string_view> <unordered_map> <vector>)
set(DROSNA_PCH_QT <QObject> <QString> <QByteArray> <QList> <QVariant> <QPointer> <QTimer>
    <QMetaProperty> <QColor> <QImage> <QPainter> <QWidget> <QDialog> <QLabel>
    <QPushButton> <QLineEdit> <QCheckBox> <QComboBox>)
set(DROSNA_PCH_TEST <gtest/gtest.h> <QTest> <QApplication>)

# FILES names the library's sources instead of the whole folder; EXCLUDE
# leaves files of the folder out (a folder that holds two libraries, one
# below the other, names the lower one's files in both).
function(drosna_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;QT;LIBS;FILES;EXCLUDE" ${ARGN})
  if(ARG_FILES)
    list(TRANSFORM ARG_FILES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  endif()
  foreach(f ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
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
  if(srcs)
    drosna_shared_pch(${target} DROSNA_LIB_PCH ${DROSNA_PCH_STD} ${DROSNA_PCH_QT})
  endif()
  drosna_library_unity(${target})
endfunction()

# With DROSNA_UNITY (the test and run commands' builds) a library compiles
# as unity batches of sixteen files: the headers they share are read, and
# their inline code instrumented and compiled, once a batch instead of once
# a file (sixteen took a seventh less CPU than eight). The fuzz build
# compiles each file on its own, which finds a file that does not compile
# by itself.
# File-local names (anonymous namespaces, static functions) must therefore
# differ across a library's files: name them after what they belong to
# (kSideBarIconSize, not kIconSize). DROSNA_NO_UNITY names the files that
# cannot share a batch for another reason (their name without folder).
set(DROSNA_NO_UNITY
    # the kernel's termios beside the C library's
    SerialSpeed.cpp
    # Xlib's macros (None, Bool, Status) break the headers after them
    KeyboardState.cpp
    DesktopSettings.cpp)
set(DROSNA_UNITY_BATCH 16 CACHE STRING "Files a library unity batch holds")
set(DROSNA_TEST_UNITY_BATCH 12 CACHE STRING "Files a test program's unity batch holds")
function(drosna_library_unity target)
  if(NOT DROSNA_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${DROSNA_UNITY_BATCH})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  get_target_property(srcs ${target} SOURCES)
  foreach(f ${srcs})
    get_filename_component(name ${f} NAME)
    if(name IN_LIST DROSNA_NO_UNITY)
      set_source_files_properties(${f} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# The test command's builds compile the libraries unoptimised: with the
# sanitizers, optimising takes two to three times as long to compile and
# buys little in tests that mostly wait on timers and sockets. The few files
# whose loops the tests run at full picture size are the exception: they
# compile optimised, on their own (the shared precompiled headers are
# unoptimised, and a compile cannot mix the two).
function(drosna_optimised_in_tests target)
  if(NOT DROSNA_UNITY OR NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  foreach(f ${ARGN})
    set_source_files_properties(${f} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                                SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS -O1)
  endforeach()
endfunction()

# The tools' libraries (simulators, fixture makers) compile like the
# libraries: with their precompiled headers, and as unity batches in the
# test command's builds. PROGRAM names the tool's program: in the test
# command's builds it compiles position-independent like the libraries
# (-fPIC in place of -fPIE, which links into the same program) so that it
# takes their precompiled headers too; a program's one source otherwise
# parses the Qt headers alone, for several seconds. The multibeam simulator
# hides its symbols like the multibeam library, and the signal generator
# links no Qt: their flags or libraries differ from the libraries', so they
# cannot take those headers.
function(drosna_tool_target target)
  cmake_parse_arguments(ARG "" "PROGRAM" "" ${ARGN})
  drosna_shared_pch(${target} DROSNA_LIB_PCH ${DROSNA_PCH_STD} ${DROSNA_PCH_QT})
  drosna_library_unity(${target})
  if(ARG_PROGRAM AND DROSNA_UNITY)
    drosna_program_takes_library_pch(${ARG_PROGRAM})
  endif()
endfunction()

function(drosna_program_takes_library_pch program)
  target_compile_options(${program} PRIVATE -fPIC)
  drosna_shared_pch(${program} DROSNA_LIB_PCH ${DROSNA_PCH_STD} ${DROSNA_PCH_QT})
endfunction()

# Gives target the precompiled headers kept under the global property
# <owner_property>: builds them for the first target asking, reuses them after.
function(drosna_shared_pch target owner_property)
  get_property(owner GLOBAL PROPERTY ${owner_property})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY ${owner_property} ${target})
  endif()
endfunction()

# ctest runs a test program in shards (GoogleTest's sharding: each shard a
# ctest entry, all of them in parallel), each shard a few dozen tests in one
# process and a random order: every test runs once, the start-up of the
# sanitizer runtime and Qt is paid once a shard instead of once a test, and a
# test that leaves process-wide state changed still fails in its shard (the
# seed is in the output, the failed tests in its last lines). Nothing lists
# the tests at build or test time: the shard count comes from the test
# macros in the program's sources, or COUNT (DROSNA_TESTS_PER_SHARD a shard).
set(DROSNA_TESTS_PER_SHARD 40)
function(drosna_test_shards target)
  cmake_parse_arguments(ARG "" "COUNT" "SOURCES;ENVIRONMENT" ${ARGN})
  set(count 0)
  if(ARG_COUNT)
    set(count ${ARG_COUNT})
  endif()
  foreach(f ${ARG_SOURCES})
    if(f MATCHES "\\.cpp$")
      file(STRINGS ${f} macros REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
      list(LENGTH macros n)
      math(EXPR count "${count} + ${n}")
    endif()
  endforeach()
  math(EXPR shards "(${count} + ${DROSNA_TESTS_PER_SHARD} - 1) / ${DROSNA_TESTS_PER_SHARD}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    math(EXPR n "${i} + 1")
    set(name ${target}.${n}of${shards})
    add_test(NAME ${name} COMMAND ${target} --gtest_shuffle)
    # COST: without times from an earlier run, ctest starts the larger
    # shards first instead of leaving one for the end.
    math(EXPR cost "${count} / ${shards}")
    set_tests_properties(${name} PROPERTIES COST ${cost}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i};${ARG_ENVIRONMENT}")
  endforeach()
endfunction()

# Test programs: glue code whose optimisation buys nothing, so a Debug build
# compiles it without (as the test command compiles the libraries), and as unity
# builds of twelve files a batch (halves their compile time: the framework's
# templates and the sanitizer instrumentation of inline code are generated
# once a batch, not once a file). Test programs without Qt (the multibeam
# library's) take only this.
# In the sanitizer build the tests' own code keeps AddressSanitizer but not
# UndefinedBehaviorSanitizer: the checks belong to the program's code, which
# the libraries hold, and at -O0 they cost a test file about two fifths of
# its compile time. WHOLE_SANITIZERS keeps both, for a test program that
# compiles sources of the program itself (the fuzz targets' corpus program).
function(drosna_test_build_options target)
  cmake_parse_arguments(ARG "WHOLE_SANITIZERS" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  if(DROSNA_SANITIZE AND NOT ARG_WHOLE_SANITIZERS)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${DROSNA_TEST_UNITY_BATCH})
  # GCC takes a test file included into a unity batch for a header and warns
  # about its fixtures in anonymous namespaces; each file is still its own
  # source, so the warning says nothing here.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The Qt test programs add the test framework and Qt precompiled.
function(drosna_test_target_options target)
  drosna_test_build_options(${target} ${ARGN})
  drosna_shared_pch(${target} DROSNA_TEST_PCH ${DROSNA_PCH_STD} ${DROSNA_PCH_QT} ${DROSNA_PCH_TEST})
  # The moc output of a test program is empty unless one of its headers
  # declares a QObject; loading the precompiled headers costs several seconds
  # of a compile that otherwise has nothing to do.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
                              TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# One test program per subsystem: every .cpp in tests/<name>/ with the
# shared main that starts an offscreen Qt application. NO_UNITY names files
# compiled on their own because their file-local names clash with another's.
function(drosna_tests name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS;NO_UNITY" ${ARGN})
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
  drosna_test_target_options(${target})
  foreach(f ${ARG_NO_UNITY})
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  drosna_test_shards(${target} SOURCES ${srcs} ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")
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

# Fuzz targets. drosna_fuzz(name SOURCES ... DEPENDS ... LIBS ... [DEFINITIONS
# ...] [NEEDS target...]) takes sources, the first of which defines
# LLVMFuzzerTestOneInput, and a corpus/ folder beside them; DEFINITIONS are
# compile definitions of those sources, NEEDS targets built before them. Every
# build makes fuzz_corpus_tests (drosna_fuzz_corpus_tests, after the last
# target), one test program that feeds each target's corpus files to its entry
# point (test FuzzCorpus.<name>). With DROSNA_FUZZ=ON and clang it also makes
# fuzz_<name>, the libFuzzer program; the libraries are then built with
# coverage instrumentation and the sanitizers.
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
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LIBS;DEFINITIONS;NEEDS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  set(deps)
  foreach(d ${ARG_DEPENDS})
    list(APPEND deps drosna_${d})
  endforeach()
  if(DROSNA_TESTS)
    set_property(GLOBAL APPEND PROPERTY DROSNA_FUZZ_NAMES ${name})
    foreach(what SOURCES LIBS DEFINITIONS NEEDS)
      set_property(GLOBAL PROPERTY DROSNA_FUZZ_${name}_${what} ${ARG_${what}})
    endforeach()
    set_property(GLOBAL PROPERTY DROSNA_FUZZ_${name}_LIBS ${deps} ${ARG_LIBS})
  endif()
  if(DROSNA_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${deps} ${ARG_LIBS})
    target_compile_definitions(fuzz_${name} PRIVATE ${ARG_DEFINITIONS})
    if(ARG_NEEDS)
      add_dependencies(fuzz_${name} ${ARG_NEEDS})
    endif()
  endif()
endfunction()

# The corpus tests of every fuzz target in one program: one link and one
# start-up instead of one a target. Each target's entry point is compiled
# under a name of its own (DrosnaFuzzEntry_<name>); its sources are compiled
# apart, as in its libFuzzer program, since targets share file-local names.
function(drosna_fuzz_corpus_tests)
  get_property(names GLOBAL PROPERTY DROSNA_FUZZ_NAMES)
  if(NOT DROSNA_TESTS OR NOT names)
    return()
  endif()
  set(srcs)
  set(libs)
  set(needs)
  set(table)
  foreach(name ${names})
    foreach(what SOURCES LIBS DEFINITIONS NEEDS)
      get_property(${what} GLOBAL PROPERTY DROSNA_FUZZ_${name}_${what})
    endforeach()
    list(GET SOURCES 0 entry)
    set_source_files_properties(${entry} PROPERTIES
      COMPILE_DEFINITIONS "LLVMFuzzerTestOneInput=DrosnaFuzzEntry_${name};${DEFINITIONS}")
    list(APPEND srcs ${SOURCES})
    list(APPEND libs ${LIBS})
    list(APPEND needs ${NEEDS})
    string(APPEND table "DROSNA_FUZZ_ENTRY(${name})\n")
  endforeach()
  list(REMOVE_DUPLICATES srcs)
  list(REMOVE_DUPLICATES libs)
  # The list of targets, for CorpusReplay.cpp; it names no path, so its
  # compile is shared between clones through the compiler cache.
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/FuzzEntries.inc CONTENT "${table}")
  set(target fuzz_corpus_tests)
  add_executable(${target} ${srcs} ${PROJECT_SOURCE_DIR}/fuzz/CorpusReplay.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${target} PRIVATE drosna_testsupport ${libs})
  drosna_test_target_options(${target} WHOLE_SANITIZERS)
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  if(needs)
    add_dependencies(${target} ${needs})
  endif()
  list(LENGTH names count)
  drosna_test_shards(${target} COUNT ${count} ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")
endfunction()

# moc reads every header an #include reaches, the standard library's and
# Qt's too, though nothing there changes what it writes: moc knows Qt's
# macros itself, and the compiler, not moc, needs the types complete. Given
# only the project's include folders it writes the same files (one include
# line fewer here and there, of a header the file's own includes already
# bring) in a third of the CPU time the project's and Qt's folders took, a
# ninth of all three. Every automoc target of the tree calls moc through
# this filter (drosna_filter_moc(), at the end of the top folder).
function(drosna_filter_moc)
  set(skip)
  foreach(d ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    string(APPEND skip "    '-I${d}') continue ;;\n")
  endforeach()
  get_target_property(qt_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  foreach(d ${qt_includes})
    if(d MATCHES "^/" AND NOT d MATCHES "mkspecs")
      string(APPEND skip "    '-I${d}'*) continue ;;\n")
    endif()
  endforeach()
  get_target_property(moc Qt6::moc LOCATION)
  set(filter ${PROJECT_BINARY_DIR}/moc-filtered)
  file(CONFIGURE OUTPUT ${filter} @ONLY CONTENT [[#!/bin/sh
# Generated by CMake (drosna_filter_moc): moc without the compiler's or Qt's include folders.
for arg do
  shift
  case $arg in
@skip@  esac
  set -- "$@" "$arg"
done
exec '@moc@' "$@"
]])
  file(CHMOD ${filter} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  drosna_filter_moc_in(${PROJECT_SOURCE_DIR} ${filter})
endfunction()

function(drosna_filter_moc_in dir filter)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(automoc ${t} AUTOMOC)
    if(automoc)
      set_target_properties(${t} PROPERTIES AUTOMOC_EXECUTABLE ${filter})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    drosna_filter_moc_in(${d} ${filter})
  endforeach()
endfunction()
