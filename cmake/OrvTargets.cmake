# Helpers that every folder's CMakeLists.txt uses, so that warnings, sanitizers
# and include paths are decided in one place.

set(ORV_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough -Wno-missing-field-initializers)

add_library(orv_options INTERFACE)
target_include_directories(orv_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(orv_options INTERFACE ${ORV_WARNINGS})
target_compile_features(orv_options INTERFACE cxx_std_20)
# Pool objects are zeroed by their class's operator new before the
# constructor runs, as the driver's classes rely on (members the constructor
# leaves alone start at zero). GCC's lifetime DSE would drop that zeroing
# wherever it sees operator new and the constructor together (an inlined new
# in a unity batch, in Release): keep it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(orv_options INTERFACE -fno-lifetime-dse)
endif()
# g++ collects its own garbage whenever its heap has grown by a share of its
# size since the last collection; a whole target's unity batch crosses that
# threshold again and again. Collecting only past 1 GB, then once the heap has
# doubled, leaves the code unchanged (the same instructions, byte for byte)
# and takes 5-10 % less compile time for a large batch (the ThreadSanitizer
# tree's driver test batch, the Release platform window system), for about a
# tenth more memory at its peak.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(orv_options INTERFACE --param=ggc-min-expand=100 --param=ggc-min-heapsize=1048576)
endif()
# In a unity batch GCC takes every merged source for a header, and so warns of
# classes defined in a source that hold file-local types: not a fault there.
if(ORV_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(orv_options INTERFACE -Wno-subobject-linkage)
endif()
find_package(Threads REQUIRED)
target_link_libraries(orv_options INTERFACE Threads::Threads)
# lld links the sanitizer builds' large test programs several times faster
# than the default linker; without it the default serves.
find_program(ORV_LLD ld.lld)
if(ORV_LLD)
    target_link_options(orv_options INTERFACE -fuse-ld=lld)
endif()
if(ORV_SANITIZE)
    target_compile_options(orv_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(orv_options INTERFACE -fsanitize=address,undefined)
    # Line tables, not full debug information: a report still names each
    # frame's file and line, and clang writes the instrumented units in less
    # time (the driver's largest test batch 7 % less) into smaller objects.
    # A debugger's view of locals wants -DORV_ASAN_DEBUG_INFO=-g.
    set(ORV_ASAN_DEBUG_INFO -gline-tables-only CACHE STRING "Debug information option of the AddressSanitizer build")
    target_compile_options(orv_options INTERFACE $<$<CONFIG:Debug>:${ORV_ASAN_DEBUG_INFO}>)
    # Up to clang 14 the runtime looks for stack use after return only when
    # asked (detect_stack_use_after_return, off by default there), so the
    # code that moves each function's locals to a fake stack for it is not
    # built in: every function with locals is smaller and compiles sooner,
    # and the checks that run are the same. "runtime" puts it back for such a
    # hunt. From clang 15 on the runtime looks by default, and leaving the
    # code out would drop a check that runs: there it stays in.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
        set(orv_use_after_return_default never)
    else()
        set(orv_use_after_return_default runtime)
    endif()
    set(ORV_ASAN_USE_AFTER_RETURN ${orv_use_after_return_default} CACHE STRING "clang's -fsanitize-address-use-after-return= for the AddressSanitizer build")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_compile_options(orv_options INTERFACE -fsanitize-address-use-after-return=${ORV_ASAN_USE_AFTER_RETURN})
    endif()
    # Programs, not position-independent: a position-independent
    # instrumented program spends a third of its start (a test shard's, each
    # run of the host the host's road starts) applying its relocations.
    target_link_options(orv_options INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
    target_sources(orv_options INTERFACE
        $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${PROJECT_SOURCE_DIR}/cmake/asan_default_options.cpp>)
endif()
if(ORV_TSAN)
    if(ORV_SANITIZE OR ORV_FUZZ)
        message(FATAL_ERROR "ORV_TSAN cannot be combined with ORV_SANITIZE or ORV_FUZZ")
    endif()
    target_compile_options(orv_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(orv_options INTERFACE -fsanitize=thread)
    # Line tables, not full debug information: a report still names each
    # frame's file and line, and g++ writes the instrumented test units in
    # less time (the largest a seventh less) into objects about two thirds
    # the size. A debugger's view of locals wants -DORV_TSAN_DEBUG_INFO=-g.
    set(ORV_TSAN_DEBUG_INFO -g1 CACHE STRING "Debug information option of the ThreadSanitizer build")
    # After the build type's -g, so this one holds.
    target_compile_options(orv_options INTERFACE $<$<CONFIG:Debug>:${ORV_TSAN_DEBUG_INFO}>)
    target_sources(orv_options INTERFACE
        $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${PROJECT_SOURCE_DIR}/cmake/tsan_default_options.cpp>)
endif()
if(ORV_FUZZ)
    target_compile_options(orv_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
    target_link_options(orv_options INTERFACE -fsanitize=address,undefined)
endif()

# Sources made at build time (the virtualiser's and the room model's tables)
# are large data and come from a tool of the same build: each is compiled on
# its own, outside the unity batches, so the batches need no generator first,
# and without a precompiled header, which such a table does not use.
function(orv_keep_generated_apart)
    foreach(source IN LISTS ARGN)
        get_source_file_property(generated ${source} GENERATED)
        if(generated)
            set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()

# The standard library headers that most sources include take about a third
# of a library unit's compile time: they are parsed once for every library,
# whose units reuse this target's precompiled header (orv_library). The fuzz
# build compiles file by file without it, so a source that leans on the
# header for an include it lacks still fails to compile there.
if(NOT ORV_FUZZ)
    file(WRITE ${CMAKE_BINARY_DIR}/orv_std_pch_anchor.cpp "// anchors the libraries' precompiled header\n")
    add_library(orv_std_pch OBJECT ${CMAKE_BINARY_DIR}/orv_std_pch_anchor.cpp)
    target_link_libraries(orv_std_pch PRIVATE orv_options)
    target_precompile_headers(orv_std_pch PRIVATE
        <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem> <fstream>
        <functional> <map> <memory> <mutex> <optional> <string> <string_view> <vector>)
    # As the tests' header: no timestamps, so a header cached from another
    # clone serves.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_compile_options(orv_std_pch PRIVATE -Xclang -fno-pch-timestamp)
    endif()
endif()

# orv_pch_codegen(<target>): clang compiles the inline functions and template
# instantiations of the target's precompiled header once, into an object of
# their own (<target>_codegen, linked by whoever uses the header), instead of
# once in every unit that includes it: the tests' units, a cold build of the
# sanitizer tree, take about a twentieth less. Only where the header's users
# are built with the same options (not the fuzz build, whose coverage differs
# per unit, nor g++, which cannot).
function(orv_pch_codegen name)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR ORV_FUZZ)
        return()
    endif()
    target_compile_options(${name} PRIVATE -fpch-codegen)
    get_target_property(binary_dir ${name} BINARY_DIR)
    set(pch ${binary_dir}/CMakeFiles/${name}.dir/cmake_pch.hxx.pch)
    # The object's source is the header the target compiles; ninja names
    # that output by its path in the build folder, not the absolute path a
    # source carries, so without OBJECT_DEPENDS (which ninja gets in the
    # build folder's form) nothing orders the two, and a parallel build
    # could compile the object before its header existed.
    set_source_files_properties(${pch} PROPERTIES GENERATED ON LANGUAGE CXX
        SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON OBJECT_DEPENDS ${pch})
    add_library(${name}_codegen OBJECT ${pch})
    add_dependencies(${name}_codegen ${name})
    # The header's own include paths and definitions do not apply to an
    # object made from it; "-x none" undoes the language CMake names, so
    # clang reads the file as the precompiled header it is.
    target_link_libraries(${name}_codegen PRIVATE orv_options)
    target_compile_options(${name}_codegen PRIVATE -x none -Wno-unused-command-line-argument)
    # The header declares what the system's GoogleTest was built without
    # (its char8_t printers) and inline functions that call what the
    # standard library does not export; nothing calls them, so each function
    # in a section of its own, and the programs' links drop the unused
    # sections with the references they hold (orv_test).
    target_compile_options(${name}_codegen PRIVATE -ffunction-sections)
endfunction()

# A source with options of its own (the AVX2 kernels) cannot use a header
# precompiled without them. Called when the folder's CMakeLists.txt has set
# its sources' properties.
function(orv_skip_pch_for_own_options name)
    get_target_property(sources ${name} SOURCES)
    foreach(source IN LISTS sources)
        get_source_file_property(options ${source} COMPILE_OPTIONS)
        if(options)
            set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()

# orv_library(<name> [SOURCES ...] [DEPS ...] [PUBLIC_DEPS ...])
# A folder without sources yet is an interface library, so dependents link now.
function(orv_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
    if(ARG_SOURCES)
        add_library(${name} STATIC ${ARG_SOURCES})
        orv_keep_generated_apart(${ARG_SOURCES})
        if(TARGET orv_std_pch)
            target_precompile_headers(${name} REUSE_FROM orv_std_pch)
            cmake_language(EVAL CODE "cmake_language(DEFER CALL orv_skip_pch_for_own_options [[${name}]])")
        endif()
        target_link_libraries(${name} PUBLIC orv_options ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
    else()
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE orv_options ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
    endif()
endfunction()

# Each build tree's tests keep their files apart from another tree's (a
# Release and a sanitizer run at once, or two checkouts on one machine):
# GoogleTest's TempDir() follows TEST_TMPDIR.
set(ORV_TEST_TMPDIR ${CMAKE_BINARY_DIR}/test-tmp)
file(MAKE_DIRECTORY ${ORV_TEST_TMPDIR})

# Every test program is known to CTest twice:
# - test by test (labels unit or e2e), as GoogleTest lists them, each in a
#   process of its own: `ctest -R <name>` runs one test alone, `ctest -L e2e`
#   the roads;
# - program by program (label program), each program whole in SHARDS
#   processes that split its tests between them (GoogleTest's sharding): what
#   `make test` and CI run. A sanitizer program pays most of a second to start
#   (registering its instrumented globals, its leak scan at the end), which
#   test by test was most of the suite's time; whole, it pays it once a shard.
# Listing a program's tests (PRE_TEST discovery) runs the program once
# before ctest starts, program after program; a run of the label program
# (make test, CI) never uses the list, so with ORV_TEST_PROGRAMS_ONLY set in
# ctest's environment the listing is skipped and only the whole programs are
# known. Without it, `ctest -R <name>` lists and runs one test as before.
function(orv_skip_discovery_for_programs name)
    get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    list(POP_BACK includes discovery)
    set(wrapper ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_unless_programs_only.cmake)
    file(WRITE ${wrapper}
        "if(NOT DEFINED ENV{ORV_TEST_PROGRAMS_ONLY})\n  include(\"${discovery}\")\nendif()\n")
    list(APPEND includes ${wrapper})
    set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${includes})
endfunction()

# orv_test(<name> SOURCES ... [DEPS ...] [LABELS unit|e2e] [TIMEOUT seconds] [SHARDS n])
set(ORV_TEST_SHARDS 2 CACHE STRING "Processes each test program's tests are split between (label program)")
function(orv_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "SOURCES;DEPS;LABELS" ${ARGN})
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    if(NOT ARG_SHARDS)
        set(ARG_SHARDS ${ORV_TEST_SHARDS})
    endif()
    # A shard runs many tests: it may take as long as a whole area.
    set(shard_timeout 1200)
    if(ORV_TSAN)
        # ThreadSanitizer slows the machine's threads several times over.
        math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
        math(EXPR shard_timeout "${shard_timeout} * 3")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    orv_keep_generated_apart(${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE orv_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_precompile_headers(${name} REUSE_FROM orv_gtest_pch)
    if(TARGET orv_gtest_pch_codegen)
        target_link_libraries(${name} PRIVATE orv_gtest_pch_codegen)
        target_link_options(${name} PRIVATE -Wl,--gc-sections)
    endif()
    # One target that builds every test and only what they need (test-tsan).
    if(TARGET orv_tests)
        add_dependencies(orv_tests ${name})
    endif()
    # No test runs on the screen of the terminal CTest was started from: a
    # desktop's $DISPLAY is dropped, as on CI. (The tests say headless
    # themselves too, for a program run by hand; the X tests start servers
    # of their own.)
    set(no_display "DISPLAY=unset:")
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "TEST_TMPDIR=${ORV_TEST_TMPDIR}"
            ENVIRONMENT_MODIFICATION ${no_display})
    orv_skip_discovery_for_programs(${name})
    math(EXPR last_shard "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last_shard})
        add_test(NAME ${name}.shard${shard} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${name}.shard${shard} PROPERTIES LABELS program TIMEOUT ${shard_timeout}
            ENVIRONMENT "TEST_TMPDIR=${ORV_TEST_TMPDIR};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}"
            ENVIRONMENT_MODIFICATION ${no_display})
    endforeach()
    orv_test_cost(${name} ${ARG_SHARDS})
endfunction()

# orv_benchmark(<name> SOURCES ... [DEPS ...] [CHECK_SPLIT regex])
# CHECK_SPLIT: bench-check runs the program as two processes, the benchmarks
# whose names match and those that do not (bench/CMakeLists.txt).
function(orv_benchmark name)
    cmake_parse_arguments(ARG "" "CHECK_SPLIT" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE orv_options ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
    # The libraries' precompiled standard headers serve the benchmarks too:
    # their units, compiled from scratch on one core, took 63 s under clang
    # parsing the headers each, 36 s with them precompiled.
    if(TARGET orv_std_pch)
        target_precompile_headers(${name} REUSE_FROM orv_std_pch)
    endif()
    if(ARG_CHECK_SPLIT)
        set_property(TARGET ${name} PROPERTY ORV_BENCH_CHECK_SPLIT ${ARG_CHECK_SPLIT})
    endif()
    set_property(GLOBAL APPEND PROPERTY ORV_BENCHMARKS ${name})
    # One target that builds every benchmark and only what they need (bench-check).
    if(TARGET orv_benchmarks)
        add_dependencies(orv_benchmarks ${name})
    endif()
endfunction()

# orv_fuzzer(<name> [MACHINE] SOURCES ... [DEPS ...]) - built only with ORV_FUZZ
# (clang). MACHINE: a target that builds a machine or a desktop for each input
# runs with the settings of fuzz/machine_run_settings.cpp.
function(orv_fuzzer name)
    cmake_parse_arguments(ARG "MACHINE" "" "SOURCES;DEPS" ${ARGN})
    if(ARG_MACHINE)
        list(APPEND ARG_SOURCES ${PROJECT_SOURCE_DIR}/fuzz/machine_run_settings.cpp)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE orv_options ${ARG_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY ORV_FUZZERS ${name})
endfunction()

# orv_fuzz_seeds(<test program> <suite> <fuzzer source> <seed folder> [STANDS_ALONE] [DEPS ...]):
# the fuzz target's seeds replayed in the test program through the target's own entry point,
# so the target cannot rot between fuzzing runs. The target's source and
# tests/fuzz_seeds_test.cpp are built apart, the entry point renamed for the suite.
# STANDS_ALONE: each input holds state of its own, and each seed must give back
# the heap it took (checked in the AddressSanitizer build).
function(orv_fuzz_seeds program suite source corpus)
    cmake_parse_arguments(ARG "STANDS_ALONE" "" "DEPS" ${ARGN})
    set(seeds ${program}_${suite})
    add_library(${seeds} OBJECT ${PROJECT_SOURCE_DIR}/tests/fuzz_seeds_test.cpp ${source})
    target_link_libraries(${seeds} PRIVATE orv_options ${ARG_DEPS} GTest::gtest)
    target_precompile_headers(${seeds} REUSE_FROM orv_gtest_pch)
    target_compile_definitions(${seeds} PRIVATE ORV_FUZZ_CORPUS="${corpus}" ORV_FUZZ_SUITE=${suite}
        LLVMFuzzerTestOneInput=${suite}OneInput)
    if(ARG_STANDS_ALONE)
        target_compile_definitions(${seeds} PRIVATE ORV_FUZZ_STANDS_ALONE)
    endif()
    target_link_libraries(${program} PRIVATE ${seeds})
endfunction()

# orv_system_library(<target> <file name without .dll> SOURCES ...): a library
# of the machine's system folder (platform/ui/library_loader.cpp), a shared
# object that links nothing of the platform and exports only what it marks.
function(orv_system_library name file_name)
    cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE orv_options)
    if(ORV_FUZZ)
        # The fuzzer would keep pointers to the counters of a library that
        # FreeLibrary unloads (see platform/outside/CMakeLists.txt).
        target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link
            -fno-sanitize-coverage=inline-8bit-counters,pc-table,trace-cmp,indirect-calls)
    endif()
    set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${file_name} SUFFIX ".dll"
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/system)
endfunction()

# Adds every sub-folder below `dir` that holds a CMakeLists.txt, so areas can
# add their tests, benchmarks and fuzzers without touching a shared list.
function(orv_add_subfolders dir)
    file(GLOB_RECURSE lists RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
    list(SORT lists)
    foreach(list_file IN LISTS lists)
        get_filename_component(sub ${list_file} DIRECTORY)
        add_subdirectory(${dir}/${sub})
    endforeach()
endfunction()
