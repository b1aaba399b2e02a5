# How long each of the longer test programs runs whole, in seconds on one
# core, under AddressSanitizer (also the figure for other builds) and under
# ThreadSanitizer. CTest starts the shards of the label program in
# descending order of this cost when it has no timings of its own (a fresh
# clone, CI): the longest start first and the short ones fill the tail,
# instead of a long road starting last and running alone on one core while
# the other idles. A program not listed costs 0 and starts after these; a
# figure need only be right in order of magnitude, and ctest's own timings
# take over once a build tree has run its tests.
set(ORV_TEST_COSTS
    # program                        ASan   TSan
    e2e_hvb1_road_tests                55    120
    tools_panel_skin_tests             55     55
    e2e_panel_road_tests               44    105
    e2e_host_road_tests                40     42
    e2e_uac2_road_tests                30     45
    driver_tests                       32     36
    panel_shell_handlers_test          33     33
    e2e_stream_road_tests              28     40
    platform_tests                     14     20
    driver_virtualizer_test             8     10
    sim_tests                           8     12
    panel_panels_test                  11     11
    platform_kernel_core_tests          8     11
    e2e_usb_road_tests                  8     10
    tools_tests                         7      7
    e2e_skin_controls_tests             3      7
    e2e_asio_power_road_tests           6      9
    platform_kernel_contended_tests     4      9
    e2e_hva1_road_tests                 5      8
    driver_effects_test                 5      9
    e2e_panel_road_x11_test             7     10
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
