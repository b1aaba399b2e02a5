# Checks that no source of the panel includes a header of a room above its
# own. The rooms stand, bottom up:
#   framework -> skin -> markup -> device -> shell -> handlers, panels -> program
# (handlers and panels stand side by side). A room that is not in the list
# fails the check, so a new room gets its place here when it is made.
#
# usage: cmake -DROOT=<tree> -P scripts/check-panel-layers.cmake
if(NOT DEFINED ROOT)
    get_filename_component(ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()
set(rank_framework 0)
set(rank_skin 1)
set(rank_markup 2)
set(rank_device 3)
set(rank_shell 4)
set(rank_handlers 5)
set(rank_panels 5)
set(rank_program 6)

file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/panel/*.h" "${ROOT}/panel/*.cpp")
list(SORT sources)
set(faults "")
foreach(source IN LISTS sources)
    string(REGEX REPLACE "^panel/([^/]+)/.*" "\\1" room "${source}")
    if(NOT DEFINED rank_${room})
        string(APPEND faults "${source}: room '${room}' has no place in the panel's layers\n")
        continue()
    endif()
    file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"panel/")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"panel/([^/\"]+)/.*" "\\1" included "${line}")
        if(NOT DEFINED rank_${included})
            string(APPEND faults "${source}: includes a header of the unknown room '${included}': ${line}\n")
        elseif(rank_${included} GREATER rank_${room})
            string(APPEND faults "${source}: room '${room}' includes a header of the higher room '${included}': ${line}\n")
        endif()
    endforeach()
endforeach()
if(faults)
    # Unformatted, one fault a line, then the failure.
    message(NOTICE "${faults}")
    message(FATAL_ERROR "Includes run up the panel's layers (above).")
endif()
list(LENGTH sources checked)
message(STATUS "panel layers: ${checked} files, no include runs up")
