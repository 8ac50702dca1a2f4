# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers shared by the module CMakeLists files.

# quillory_add_tests(<target> SOURCES <files...> LIBRARIES <libs...> [ENVIRONMENT <VAR=value...>]
#                    [PROPERTIES <name value...>])
# One GoogleTest executable per module; every test case becomes a CTest test. Tests run with the null platform
# and Qt's offscreen platform unless ENVIRONMENT says otherwise; PROPERTIES go to every test (e.g. a
# RESOURCE_LOCK for tests that share one X server).
function(quillory_add_tests target)
    if(NOT QUILLORY_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;ENVIRONMENT;PROPERTIES" ${ARGN})
    if(NOT ARG_ENVIRONMENT)
        set(ARG_ENVIRONMENT "QUILLORY_PLATFORM=null;QT_QPA_PLATFORM=offscreen")
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ${ARG_PROPERTIES}
        DISCOVERY_TIMEOUT 60)
    # gtest_discover_tests expands the values of PROPERTIES into separate arguments, escaped or not, so a list
    # of variables can't pass through it (only its first item would arrive). CTest reads this script after the
    # discovered tests and sets the whole list on each of them.
    set(environment_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake")
    file(WRITE "${environment_script}"
        "if(${target}_TESTS)\n"
        "    set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_script}")
endfunction()

# quillory_add_module(<target> [PUBLIC_LIBRARIES ...] [PRIVATE_LIBRARIES ...] [TEST_LIBRARIES ...]
#                     [EXCLUDE <subfolder...>] [TEST_ENVIRONMENT ...] [TEST_PROPERTIES ...])
# A module is every .cpp file in its folder and subfolders other than tests/, fuzz/ and the EXCLUDE subfolders
# (libraries of their own); its tests are every *Test.cpp in tests/ (with any helper .cpp there). Adding a file
# needs no CMake change.
function(quillory_add_module target)
    cmake_parse_arguments(ARG "" ""
        "PUBLIC_LIBRARIES;PRIVATE_LIBRARIES;TEST_LIBRARIES;EXCLUDE;TEST_ENVIRONMENT;TEST_PROPERTIES" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER sources EXCLUDE REGEX "/(tests|fuzz)/")
    foreach(folder IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
    endforeach()
    if(NOT sources)
        return() # a module whose first sources have not landed yet
    endif()
    add_library(${target} ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBRARIES} PRIVATE ${ARG_PRIVATE_LIBRARIES})
    file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
    if(test_sources AND QUILLORY_BUILD_TESTS)
        quillory_add_tests(${target}Tests SOURCES ${test_sources}
            LIBRARIES ${target} ${ARG_PUBLIC_LIBRARIES} ${ARG_PRIVATE_LIBRARIES} ${ARG_TEST_LIBRARIES}
            ENVIRONMENT ${ARG_TEST_ENVIRONMENT} PROPERTIES ${ARG_TEST_PROPERTIES})
        # Test support shared by every module's tests (TestFolder.h) lives with the Models tests.
        target_include_directories(${target}Tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
            ${PROJECT_SOURCE_DIR}/Models/tests)
    endif()
endfunction()
