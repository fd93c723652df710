# qs_sources(<var> [EXCLUDE <regex>...]): the .cpp/.h files of the current folder.
function(qs_sources out)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    file(GLOB files CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(rx IN LISTS ARG_EXCLUDE)
        list(FILTER files EXCLUDE REGEX "${rx}")
    endforeach()
    set(${out} ${files} PARENT_SCOPE)
endfunction()

# qs_add_test(<name> SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
# Discovery runs just before the tests, with the tests' environment, not at build time.
function(qs_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE qs_common_cfg GTest::gtest GTest::gmock ${ARG_LIBS})
    # A new warning in a test stops the build.
    target_compile_options(${name} PRIVATE -Werror)
    target_compile_definitions(${name} PRIVATE
        QS_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
        QS_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    # Parameterised cases carry readable names of their own; without NO_PRETTY_VALUES CTest would
    # append GoogleTest's dump of the parameter's bytes to each of them.
    gtest_discover_tests(${name}
        NO_PRETTY_VALUES
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# qs_library(<name> [QT] SOURCES ... LIBS ...): a static library of the given files, or an
# interface library while a folder still has no .cpp file, so the tree configures at every stage.
function(qs_library name)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
    set(cpp ${ARG_SOURCES})
    list(FILTER cpp INCLUDE REGEX "\\.cpp$")
    if(cpp)
        add_library(${name} STATIC ${ARG_SOURCES})
        target_link_libraries(${name} PUBLIC qs_common_cfg ${ARG_LIBS})
        if(ARG_QT)
            set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
        endif()
    else()
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE qs_common_cfg ${ARG_LIBS})
    endif()
endfunction()
