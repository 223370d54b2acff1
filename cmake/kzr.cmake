# Helpers shared by the subsystem, test, benchmark and fuzz folders.

set(KZR_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(KZR_WERROR)
  list(APPEND KZR_WARNINGS -Werror)
endif()

# kzr_subsystem(<target> <folder> LINKS <libs...>)
# Every .cpp below <folder> (not its tests) goes into one static library.
# A folder without sources yet gives an INTERFACE library, so later
# subsystems can link it already.
function(kzr_subsystem target folder)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_compile_options(${target} PRIVATE ${KZR_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# kzr_test_folder(<name> <folder> LINKS <libs...> [FILTER <gtest filter>])
# One test executable per tests/ folder; ctest sees every TEST() through
# gtest_discover_tests (only those FILTER lets through, when given). The
# shared main gives each test process its own HOME and XDG folders inside the
# build tree.
function(kzr_test_folder name folder)
  cmake_parse_arguments(ARG "" "FILTER" "LINKS;PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${KZR_WARNINGS})
  target_link_libraries(${name} PRIVATE kzr_test_support ${ARG_LINKS})
  set(filter)
  if(ARG_FILTER)
    set(filter TEST_FILTER ${ARG_FILTER})
  endif()
  gtest_discover_tests(${name} ${filter}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KZR_TEST_ROOT=${CMAKE_BINARY_DIR}/test-home;QT_QPA_PLATFORM=offscreen" ${ARG_PROPERTIES})
endfunction()
