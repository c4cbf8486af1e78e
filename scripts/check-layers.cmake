# Fails when an include inside host/src runs upward. The layers, lowest first:
#   core     the host object, texts, constants, failures
#   data     the store interface, the SQLite store, cursors, the table watcher
#   files    the application folder, form and report files
#   desktop  the desktop window, form and report windows, menus
# A file includes headers of its own layer and of those below it. The modules are
# above all four: the PostgreSQL store (modules/pg) and the password hashes
# (modules/passwords) include the core and data alone, the script engine
# (modules/script) any of the four; no module includes another, and
# nothing outside a module includes one. Headers are included by their file name
# alone, so a name may stand in one folder only. The host API headers ("host/...")
# are below everything.
#
# Usage: cmake -DSOURCE=host/src -P scripts/check-layers.cmake
if(NOT SOURCE)
    message(FATAL_ERROR "Usage: cmake -DSOURCE=<host/src> -P check-layers.cmake")
endif()

set(rank_core 0)
set(rank_data 1)
set(rank_files 2)
set(rank_desktop 3)
set(allowed_pg core data pg)
set(allowed_script core data files desktop script)
set(allowed_passwords core data passwords)

# The folder (layer or module) that a path under SOURCE belongs to.
function(folder_of path out)
    file(RELATIVE_PATH relative ${SOURCE} ${path})
    string(REGEX MATCH "^modules/([^/]+)/" module "${relative}")
    if(module)
        set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    else()
        string(REGEX MATCH "^([^/]+)/" layer "${relative}")
        set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    endif()
endfunction()

file(GLOB_RECURSE sources ${SOURCE}/*.h ${SOURCE}/*.cpp)
if(NOT sources)
    message(FATAL_ERROR "No sources under ${SOURCE}")
endif()
set(problems "")
foreach(path IN LISTS sources)
    get_filename_component(name ${path} NAME)
    folder_of(${path} folder)
    if(DEFINED home_${name} AND NOT home_${name} STREQUAL folder)
        string(APPEND problems "  ${name} stands in both ${home_${name}} and ${folder}\n")
    endif()
    set(home_${name} ${folder})
endforeach()

foreach(path IN LISTS sources)
    folder_of(${path} from)
    file(RELATIVE_PATH shown ${SOURCE} ${path})
    file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
        get_filename_component(name ${included} NAME)
        if(included MATCHES "^host/" OR NOT DEFINED home_${name})
            continue() # the host API, or a file made by the build
        endif()
        set(to ${home_${name}})
        if(to STREQUAL from)
            continue()
        endif()
        if(DEFINED allowed_${from})
            list(FIND allowed_${from} ${to} found)
            if(found LESS 0)
                string(APPEND problems "  ${shown} includes ${name} (${to}): modules/${from} includes ${allowed_${from}} only\n")
            endif()
        elseif(NOT DEFINED rank_${to})
            string(APPEND problems "  ${shown} includes ${name} of the module ${to}: nothing outside a module includes it\n")
        elseif(NOT DEFINED rank_${from})
            string(APPEND problems "  ${shown} is in no layer (core, data, files, desktop or a module)\n")
        elseif(rank_${to} GREATER rank_${from})
            string(APPEND problems "  ${shown} includes ${name}: ${from} includes nothing of ${to}, a layer above it\n")
        endif()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "Includes in ${SOURCE} that run against the layers (core <- data <- files <- desktop <- modules):\n${problems}")
endif()
list(LENGTH sources count)
message(STATUS "The includes of ${count} files run downward.")
