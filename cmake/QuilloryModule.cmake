# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers shared by the module CMakeLists files.

# Every test case gets its own time limit: no single test may keep a run waiting for ever. It lies above the
# tests' own bounded waits (BoundedWait.h, five minutes), so a test that gives up says what it waited for.
set(QUILLORY_TEST_TIMEOUT 900 CACHE STRING "Seconds one test case may run before CTest stops it")

# quillory_add_tests(<target> SOURCES <files...> LIBRARIES <libs...>)
# One GoogleTest executable per module; every test case becomes a CTest test.
function(quillory_add_tests target)
    if(NOT QUILLORY_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 300)
    # gtest_discover_tests flattens list-valued PROPERTIES (ENVIRONMENT would keep its first entry only and
    # swallow what follows), so the discovered tests get their properties from a file CTest reads after them.
    set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake")
    file(WRITE "${properties_file}"
        "if(${target}_TESTS)\n"
        "  set_tests_properties(\${${target}_TESTS} PROPERTIES\n"
        "    ENVIRONMENT \"QUILLORY_PLATFORM=null;QT_QPA_PLATFORM=offscreen\"\n"
        "    TIMEOUT ${QUILLORY_TEST_TIMEOUT})\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
endfunction()

# quillory_add_module(<target> [PUBLIC_LIBRARIES ...] [PRIVATE_LIBRARIES ...] [TEST_LIBRARIES ...])
# A module is every .cpp file in its folder and subfolders other than tests/ and fuzz/; its tests are every
# *Test.cpp in tests/ (with any helper .cpp there). Adding a file needs no CMake change.
function(quillory_add_module target)
    cmake_parse_arguments(ARG "" "" "PUBLIC_LIBRARIES;PRIVATE_LIBRARIES;TEST_LIBRARIES" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER sources EXCLUDE REGEX "/(tests|fuzz)/")
    if(NOT sources)
        return() # a module whose first sources have not landed yet
    endif()
    add_library(${target} ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBRARIES} PRIVATE ${ARG_PRIVATE_LIBRARIES})
    file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
    if(test_sources AND QUILLORY_BUILD_TESTS)
        quillory_add_tests(${target}Tests SOURCES ${test_sources}
            LIBRARIES ${target} ${ARG_PUBLIC_LIBRARIES} ${ARG_PRIVATE_LIBRARIES} ${ARG_TEST_LIBRARIES})
        # Test support shared by every module's tests (TestFolder.h) lives with the Models tests.
        target_include_directories(${target}Tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
            ${PROJECT_SOURCE_DIR}/Models/tests)
    endif()
endfunction()
