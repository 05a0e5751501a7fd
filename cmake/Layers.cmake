# The layers of the program, bottom up, and the folders each one owns:
#   core      text/ platform/*.h store/ formats/ import/ commands/, in this order inside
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

# palnote_platform_headers(DIR): links each platform interface (platform/*.h) into
# DIR/platform one by one, so that platform/qt and platform/serial stay out of
# sight of the core; links of headers that are gone are removed.
file(GLOB PALNOTE_PLATFORM_HEADERS CONFIGURE_DEPENDS ${PALNOTE_ROOT}/platform/*.h)
function(palnote_platform_headers dir)
    file(MAKE_DIRECTORY "${dir}/platform")
    file(GLOB stale_links "${dir}/platform/*.h")
    foreach(link ${stale_links})
        get_filename_component(name "${link}" NAME)
        if(NOT EXISTS "${PALNOTE_ROOT}/platform/${name}")
            file(REMOVE "${link}")
        endif()
    endforeach()
    foreach(header ${PALNOTE_PLATFORM_HEADERS})
        get_filename_component(name "${header}" NAME)
        if(NOT IS_SYMLINK "${dir}/platform/${name}")
            file(CREATE_LINK "${header}" "${dir}/platform/${name}" SYMBOLIC)
        endif()
    endforeach()
endfunction()

# Inside the core the folders are layers too, bottom up: the platform interfaces
# sit on text/ (the settings file reads Shift-JIS), and the importers store
# memos through store/, never through commands/. Each inner layer gets an
# include folder of its own and the ones below it; the last is the whole core,
# the one the targets above the core see.
set(PALNOTE_CORE_ORDER text platform store formats import commands)
set(below "")
set(above_platform OFF)
foreach(folder ${PALNOTE_CORE_ORDER})
    if(folder STREQUAL "platform")
        set(above_platform ON)
    else()
        list(APPEND below ${folder})
    endif()
    palnote_layer_includes(dir core-${folder} ${below})
    if(above_platform)
        palnote_platform_headers("${dir}")
    endif()
    set(PALNOTE_CORE_${folder}_INCLUDES "${dir}")
endforeach()
set(PALNOTE_CORE_INCLUDES "${PALNOTE_CORE_commands_INCLUDES}")

# palnote_core_includes(TARGET): TARGET, built from PALNOTE_CORE_SOURCES, gives the
# whole core to whoever links it, while each of its own sources sees only its
# folder's inner layer and those below: an include against the order fails.
function(palnote_core_includes target)
    target_include_directories(${target} INTERFACE ${PALNOTE_CORE_INCLUDES})
    foreach(folder ${PALNOTE_CORE_ORDER})
        file(GLOB sources CONFIGURE_DEPENDS ${PALNOTE_ROOT}/${folder}/*.cpp)
        set_property(SOURCE ${sources} TARGET_DIRECTORY ${target} APPEND PROPERTY
            INCLUDE_DIRECTORIES "${PALNOTE_CORE_${folder}_INCLUDES}")
    endforeach()
endfunction()
