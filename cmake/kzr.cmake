# Helpers shared by the subsystem, test, benchmark and fuzz folders.

set(KZR_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(KZR_WERROR)
  list(APPEND KZR_WARNINGS -Werror)
endif()

# kzr_subsystem(<target> <folder> LINKS <libs...>)
# Every .cpp below <folder> (not its tests) goes into one static library. A
# folder without sources yet gives an INTERFACE library, so later subsystems
# can link it already; a folder that does not exist is an error (declare a
# subsystem in the top CMakeLists.txt once its folder is there). The target
# joins KZR_SUBSYSTEMS, which the program links whole and for which
# tests/CMakeLists.txt makes a test executable when tests/<folder> exists.
function(kzr_subsystem target folder)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
    message(FATAL_ERROR "kzr_subsystem(${target}): folder ${folder}/ does not exist")
  endif()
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
  set_property(GLOBAL APPEND PROPERTY KZR_SUBSYSTEMS ${target})
  set_property(GLOBAL PROPERTY KZR_SUBSYSTEM_FOLDER_${target} ${folder})
endfunction()

# kzr_test_folder(<name> <folder> [RECURSE] LINKS <libs...> [FILTER <gtest filter>])
# One test executable per tests/ folder; ctest sees every TEST() through
# gtest_discover_tests (only those FILTER lets through, when given). With
# RECURSE the executable also takes the tests of the folder's room folders
# (tests/<folder>/*/), except display/ folders, whose tests need a real display
# and are built on their own. The shared main gives each test process its own
# HOME and XDG folders inside the build tree.
function(kzr_test_folder name folder)
  cmake_parse_arguments(ARG "RECURSE" "FILTER" "LINKS;PROPERTIES" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/display/")
    set_property(GLOBAL APPEND PROPERTY KZR_TESTED_FOLDERS ${folder} ${folder}/*)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    set_property(GLOBAL APPEND PROPERTY KZR_TESTED_FOLDERS ${folder})
  endif()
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

# kzr_test_remaining_subsystems()
# A test executable test_<folder with _ for /> for every subsystem whose
# tests/<folder> no kzr_test_folder line has taken, linking only that
# subsystem: a new subsystem's tests need no line of their own.
function(kzr_test_remaining_subsystems)
  get_property(subsystems GLOBAL PROPERTY KZR_SUBSYSTEMS)
  get_property(tested GLOBAL PROPERTY KZR_TESTED_FOLDERS)
  foreach(target IN LISTS subsystems)
    get_property(folder GLOBAL PROPERTY KZR_SUBSYSTEM_FOLDER_${target})
    set(taken FALSE)
    foreach(pattern IN LISTS tested)
      string(REPLACE "*" ".*" pattern "^${pattern}$")
      if(folder MATCHES "${pattern}")
        set(taken TRUE)
      endif()
    endforeach()
    if(NOT taken)
      string(REPLACE "/" "_" name "test_${folder}")
      kzr_test_folder(${name} ${folder} LINKS ${target})
    endif()
  endforeach()
endfunction()

# kzr_assert_links_none(<target> <library>...)
# Stops the configure when <target> links one of <library>, directly or
# through any library it links: what a headless binary must never pull in.
function(kzr_assert_links_none target)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(NOT item STREQUAL target AND item IN_LIST ARGN)
      message(FATAL_ERROR "${target} links ${item}, which it must not (libraries walked: ${seen})")
    endif()
    get_target_property(type ${item} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${item} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    list(APPEND todo ${links})
  endwhile()
endfunction()
