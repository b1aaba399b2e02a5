# The signal-processing libraries (convolution, filters, resampling,
# conversions) and the simulated headsets (a packet's descriptors, its bytes
# into the sink) work on every sample or packet of the seconds of audio each
# road test plays. Unoptimised, each vector subscript and each inlined
# intrinsic is a call and an instrumented access: under ThreadSanitizer those
# libraries took most of the roads' time. The sanitizer builds compile them at
# this level: it inlines and keeps locals in registers, while every access to
# memory that remains (all that another thread could see) is still
# instrumented. The driver's stream engine and USB layer, the port class
# and the bus, which every packet of a road passes through, are built so
# under ThreadSanitizer only (THREAD_SANITIZER_ONLY): a race there is still
# reported at its file and line (an inlined callee's frame comes from the
# debug information), only the unoptimised build's calls and register
# spills are no longer instrumented. Under AddressSanitizer clang compiles
# them three times slower at -O1, more than a cold run of the tests gains.
# The emulated kernel, whose clock decides how threads interleave in
# race-hunting time, keeps the build type's level. -O1
# neither vectorises nor contracts a multiply and an add into one
# instruction (g++ forms FMAs from -O2 on; clang contracts within an
# expression at every level), so the kernels' results stay those of the
# unoptimised build. Empty keeps the build type's level (a debugger's view
# of their locals).
set(ORV_SANITIZED_KERNELS_OPT -O1 CACHE STRING "Optimisation of the signal-processing libraries and the simulated headsets in the sanitizer builds")

# orv_optimise_under_sanitizers(<library> [THREAD_SANITIZER_ONLY])
function(orv_optimise_under_sanitizers name)
    cmake_parse_arguments(ARG "THREAD_SANITIZER_ONLY" "" "" ${ARGN})
    if(NOT (ORV_SANITIZE OR ORV_TSAN) OR ORV_FUZZ OR NOT ORV_SANITIZED_KERNELS_OPT)
        return()
    endif()
    if(ARG_THREAD_SANITIZER_ONLY AND NOT ORV_TSAN)
        return()
    endif()
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:${ORV_SANITIZED_KERNELS_OPT}>)
    # The libraries' shared precompiled header is built unoptimised, and a
    # compiler refuses it for a unit of another level: they parse their own.
    set_target_properties(${name} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endfunction()

# orv_optimise_sources_under_sanitizers(<source> ...)
# The same level for single sources that walk every sample, pixel or
# character of large buffers on one thread (a test program's reference
# signals, a picture's decoding, a document's tokenizer), for the targets of
# the calling folder. Each is compiled apart, outside the unity
# batches and the tests' precompiled header, which are built unoptimised.
function(orv_optimise_sources_under_sanitizers)
    if(NOT (ORV_SANITIZE OR ORV_TSAN) OR ORV_FUZZ OR NOT ORV_SANITIZED_KERNELS_OPT)
        return()
    endif()
    set_source_files_properties(${ARGN} PROPERTIES
        COMPILE_OPTIONS "$<$<CONFIG:Debug>:${ORV_SANITIZED_KERNELS_OPT}>"
        SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# orv_report_kernel_accesses_under_tsan(<source> ...)
# The ThreadSanitizer build compiles these vector kernels uninstrumented:
# each reports on entry the exact ranges its call reads and writes
# (platform/dsp/kernel_accesses.h), where the instrumentation checked every
# vector load, each input once per tap or stage. Only kernels that report
# theirs.
function(orv_report_kernel_accesses_under_tsan)
    if(NOT ORV_TSAN)
        return()
    endif()
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=thread)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_DEFINITIONS ORV_KERNEL_REPORTS_ACCESSES)
endfunction()
