# The layers of the program, bottom up, and the folders each one owns:
#   core      store/ formats/ import/ text/ commands/ and the platform interfaces (platform/*.h)
#   serial    platform/serial/   (the serial adapter)
#   qt        platform/qt/       (the Qt seams)
#   ui        ui/                (one unit per window)
#   app       app/               (palnote and palnote-cli)
#
# A layer's sources see only their own headers and those of the layers below:
# each layer gets an include folder in the build tree that holds links to its
# own folders, and a target puts the folders of its layer and the layers it
# links on its include path (never the source root). So an include that runs
# upward names a file the compiler cannot find, and the build stops there.
#
# Included by the top-level project and by fuzz/, which builds the same core.

get_filename_component(PALNOTE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# The core's sources, one list for every project that builds the core.
file(GLOB PALNOTE_CORE_SOURCES CONFIGURE_DEPENDS
    ${PALNOTE_ROOT}/store/*.cpp ${PALNOTE_ROOT}/formats/*.cpp ${PALNOTE_ROOT}/import/*.cpp
    ${PALNOTE_ROOT}/text/*.cpp ${PALNOTE_ROOT}/commands/*.cpp ${PALNOTE_ROOT}/platform/*.cpp)

# palnote_layer_includes(OUTVAR LAYER FOLDER...): makes <build>/layers/LAYER with a
# link to each FOLDER of the source tree and sets OUTVAR to that include folder.
function(palnote_layer_includes outvar layer)
    set(dir "${CMAKE_BINARY_DIR}/layers/${layer}")
    file(MAKE_DIRECTORY "${dir}")
    foreach(folder ${ARGN})
        get_filename_component(parent "${dir}/${folder}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        if(NOT IS_SYMLINK "${dir}/${folder}")
            file(CREATE_LINK "${PALNOTE_ROOT}/${folder}" "${dir}/${folder}" SYMBOLIC)
        endif()
    endforeach()
    set(${outvar} "${dir}" PARENT_SCOPE)
endfunction()

# The core's folders, and its platform interfaces header by header, so that
# platform/qt and platform/serial stay out of its sight.
palnote_layer_includes(PALNOTE_CORE_INCLUDES core store formats import text commands)
file(GLOB PALNOTE_PLATFORM_HEADERS CONFIGURE_DEPENDS ${PALNOTE_ROOT}/platform/*.h)
file(MAKE_DIRECTORY "${PALNOTE_CORE_INCLUDES}/platform")
file(GLOB stale_links "${PALNOTE_CORE_INCLUDES}/platform/*.h")
foreach(link ${stale_links})
    get_filename_component(name "${link}" NAME)
    if(NOT EXISTS "${PALNOTE_ROOT}/platform/${name}")
        file(REMOVE "${link}")
    endif()
endforeach()
foreach(header ${PALNOTE_PLATFORM_HEADERS})
    get_filename_component(name "${header}" NAME)
    if(NOT IS_SYMLINK "${PALNOTE_CORE_INCLUDES}/platform/${name}")
        file(CREATE_LINK "${header}" "${PALNOTE_CORE_INCLUDES}/platform/${name}" SYMBOLIC)
    endif()
endforeach()
