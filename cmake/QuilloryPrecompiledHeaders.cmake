# SPDX-License-Identifier: GPL-3.0-or-later
# Precompiled headers for the targets that build on Qt Widgets (the GUI layers, their tests and the programs
# around them): parsing Qt's widget headers is a large share of each of their sources, so they are parsed once
# per target instead. Elsewhere a precompiled header costs about what it saves, since optimising and
# instrumenting the code dominates those sources under the sanitizers, and they go without. Which targets get
# one follows from what they link, so new modules and programs need no entry here. A target with fewer than
# three sources gains nothing from a header of its own and is left as it is. Qt's keyword macros (`signals`,
# `slots`) now come before anything a source includes: a GUI target whose sources include GLib (through
# libvips) builds with QT_NO_KEYWORDS, as App/Platform does.
#
# ccache serves sources built with a precompiled header only when its sloppiness allows pch_defines and
# time_macros (scripts/build sets both).

option(QUILLORY_PRECOMPILED_HEADERS "Precompile the Qt Widgets headers of the GUI targets" ON)

set(QUILLORY_PCH_STANDARD
    <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <span> <stdexcept>
    <stop_token> <string> <string_view> <system_error> <thread> <utility> <vector>)
set(QUILLORY_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h>)
set(QUILLORY_PCH_WIDGETS
    <QApplication> <QColor> <QCoreApplication> <QGuiApplication> <QImage> <QMimeData> <QObject> <QPainter>
    <QPixmap> <QPointer> <QString> <QTimer> <QUrl> <QWidget>)

# Every library a target links, directly or through the libraries it links (by name).
function(_quillory_linked_libraries target out)
    set(seen)
    set(pending ${target})
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        # Imported targets (Qt6::Widgets) are only visible in the folders that found them: listed, not followed.
        if(NOT TARGET ${current})
            continue()
        endif()
        get_target_property(type ${current} TYPE)
        set(links)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            # $<LINK_ONLY:x> entries of static libraries still name a target.
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            list(APPEND pending ${link})
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_quillory_precompile_target target)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        return()
    endif()
    get_target_property(imported ${target} IMPORTED)
    get_target_property(sources ${target} SOURCES)
    if(imported OR NOT sources)
        return()
    endif()
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS 3)
        return()
    endif()
    _quillory_linked_libraries(${target} linked)
    if(NOT "Qt6::Widgets" IN_LIST linked)
        return()
    endif()
    set(headers ${QUILLORY_PCH_STANDARD} ${QUILLORY_PCH_WIDGETS})
    if("TestSupport" IN_LIST linked OR "GTest::gtest" IN_LIST linked)
        list(APPEND headers ${QUILLORY_PCH_TESTS})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Call once, after every subdirectory has been added.
function(quillory_precompile_headers)
    if(NOT QUILLORY_PRECOMPILED_HEADERS)
        return()
    endif()
    set(directories ${PROJECT_SOURCE_DIR})
    while(directories)
        list(POP_FRONT directories directory)
        get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            _quillory_precompile_target(${target})
        endforeach()
        get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
        list(APPEND directories ${subdirectories})
    endwhile()
endfunction()
