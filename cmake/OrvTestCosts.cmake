# How long each of the longer test programs runs whole, in seconds on one
# core, under AddressSanitizer (also the figure for other builds) and under
# ThreadSanitizer. CTest starts the shards of the label program in
# descending order of this cost when it has no timings of its own (a fresh
# clone, CI): the longest start first and the short ones fill the tail,
# instead of a long road starting last and running alone on one core while
# the other idles. A program not listed costs 0 and starts after these; a
# figure need only be right in order of magnitude, and ctest's own timings
# take over once a build tree has run its tests. The figures are each
# program's shards added up in a cold run of CI on 2 cores.
set(ORV_TEST_COSTS
    # program                        ASan   TSan
    e2e_hvb1_road_tests                80     81
    e2e_panel_road_tests               70     86
    tools_panel_skin_tests             48     50
    e2e_uac2_road_tests                48     31
    e2e_stream_road_tests              47     33
    driver_tests                       37     34
    e2e_host_road_tests                35     50
    panel_shell_handlers_test          21     25
    panel_panels_test                  14     16
    driver_virtualizer_test            13     14
    e2e_asio_power_road_tests          13     15
    platform_tests                     12     16
    e2e_usb_road_tests                 11     16
    tools_tests                        11     11
    e2e_skin_controls_tests             4      4
    platform_kernel_core_tests         10      7
    sim_tests                          10     10
    driver_effects_test                 5     10
    e2e_hva1_road_tests                 9      8
    e2e_panel_road_x11_test             8      8
    platform_kernel_contended_tests     4      4
)

# orv_test_cost(<program> <shards>): each shard costs its share of the
# program's figure.
function(orv_test_cost name shards)
    list(FIND ORV_TEST_COSTS ${name} at)
    if(at EQUAL -1)
        return()
    endif()
    if(ORV_TSAN)
        math(EXPR at "${at} + 2")
    else()
        math(EXPR at "${at} + 1")
    endif()
    list(GET ORV_TEST_COSTS ${at} seconds)
    math(EXPR cost "(${seconds} + ${shards} - 1) / ${shards}")
    math(EXPR last_shard "${shards} - 1")
    foreach(shard RANGE ${last_shard})
        set_tests_properties(${name}.shard${shard} PROPERTIES COST ${cost})
    endforeach()
endfunction()
