# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers shared by the module CMakeLists files.

# Every test case gets its own time limit: no single test may keep a run waiting for ever. It lies above the
# tests' own bounded waits (BoundedWait.h, five minutes), so a test that gives up says what it waited for,
# and leaves room for the slowest tests under the sanitizers on a loaded two-core machine.
set(QUILLORY_TEST_TIMEOUT 900 CACHE STRING "Seconds one test case may run before CTest stops it")

# quillory_add_tests(<target> SOURCES <files...> LIBRARIES <libs...> [ENVIRONMENT <VAR=value...>]
#                    [PROPERTIES <name value...>])
# One GoogleTest executable per module; every test case becomes a CTest test. The binary sets its own
# environment in main() (TestSupport/TestMain.cpp): the null platform and Qt's offscreen platform unless
# ENVIRONMENT says otherwise. (CTest's ENVIRONMENT property can't carry more than one variable through test
# discovery, so the binary does it.) PROPERTIES go to every test (e.g. a RESOURCE_LOCK for tests that share
# one X server).
function(quillory_add_tests target)
    if(NOT QUILLORY_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;ENVIRONMENT;PROPERTIES" ${ARGN})
    if(NOT ARG_ENVIRONMENT)
        set(ARG_ENVIRONMENT "QUILLORY_PLATFORM=null;QT_QPA_PLATFORM=offscreen")
    endif()
    set(environment_source "${CMAKE_CURRENT_BINARY_DIR}/${target}Environment.cpp")
    file(CONFIGURE OUTPUT "${environment_source}" CONTENT
        "// Generated: the default environment of ${target}.\nextern const char* const kQuilloryTestEnvironment;\nconst char* const kQuilloryTestEnvironment = \"@ARG_ENVIRONMENT@\";\n"
        @ONLY)
    add_executable(${target} ${ARG_SOURCES} "${environment_source}")
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} TestSupport GTest::gtest GTest::gmock)
    set(properties TIMEOUT ${QUILLORY_TEST_TIMEOUT} ${ARG_PROPERTIES})
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ${properties}
        # Listing a sanitizer build's tests can take a while on a loaded machine.
        DISCOVERY_TIMEOUT 300)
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
        # Test support shared by every module's tests (TestFolder.h, BoundedWait.h) lives in TestSupport/.
        target_include_directories(${target}Tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
            ${PROJECT_SOURCE_DIR}/TestSupport)
    endif()
endfunction()
