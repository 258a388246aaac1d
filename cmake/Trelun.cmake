# Build conventions shared by every subsystem folder.
#
#   trelun_add_library(NAME <target> [DEPS <targets...>] [PUBLIC_LIBS <libs...>])
#     A static library from every .cpp below the calling folder, except those
#     under tests/ and bench/. The repository root is the include root, so
#     headers are included as "core/memory/arena_pool.h".
#
#   trelun_add_test_folders(LIBS <targets...> LABELS <labels...>)
#     Every folder tests/<group>/ holding .cpp files becomes one GoogleTest
#     executable "<label>_<group>_tests", registered with CTest and labelled
#     with LABELS, <group>, and any words listed in tests/<group>/labels.txt
#     (a "concurrency" word there puts the group in the ThreadSanitizer run).
#     Every .cpp in tests/programs/ becomes a helper executable that tests can
#     start; its folder reaches the tests as TRELUN_TEST_PROGRAM_DIR.

set(TRELUN_ROOT ${CMAKE_SOURCE_DIR})

function(trelun_add_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;PUBLIC_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  list(FILTER sources EXCLUDE REGEX "/bench/")
  if(NOT sources)
    # A folder that has headers only so far still gives a linkable library.
    set(sources ${TRELUN_ROOT}/cmake/empty.cpp)
  endif()
  add_library(${ARG_NAME} STATIC ${sources})
  target_include_directories(${ARG_NAME} PUBLIC ${TRELUN_ROOT} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
endfunction()

function(trelun_add_test_folders)
  if(NOT TRELUN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  list(GET ARG_LABELS 0 prefix)
  set(program_dir ${CMAKE_CURRENT_BINARY_DIR}/test_programs)

  file(GLOB programs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/*.cpp)
  set(program_targets)
  foreach(program IN LISTS programs)
    get_filename_component(name ${program} NAME_WE)
    set(target ${prefix}_program_${name})
    add_executable(${target} ${program})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name}
      RUNTIME_OUTPUT_DIRECTORY ${program_dir})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    list(APPEND program_targets ${target})
  endforeach()

  file(GLOB groups LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
  foreach(group_dir IN LISTS groups)
    if(NOT IS_DIRECTORY ${group_dir})
      continue()
    endif()
    get_filename_component(group ${group_dir} NAME)
    if(group STREQUAL "programs" OR group STREQUAL "data")
      continue()
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${group_dir}/*.cpp)
    if(NOT sources)
      continue()
    endif()
    set(labels ${ARG_LABELS} ${group})
    if(EXISTS ${group_dir}/labels.txt)
      file(STRINGS ${group_dir}/labels.txt extra)
      list(APPEND labels ${extra})
    endif()
    set(target ${prefix}_${group}_tests)
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
      TRELUN_TEST_PROGRAM_DIR="${program_dir}"
      TRELUN_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    if(program_targets)
      add_dependencies(${target} ${program_targets})
    endif()
    # Labels are applied by a script that runs after discovery: a list given
    # through gtest_discover_tests(PROPERTIES) loses all but its first entry.
    gtest_discover_tests(${target} TEST_LIST ${target}_TESTS DISCOVERY_TIMEOUT 60)
    set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${label_script}
      "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
  endforeach()
endfunction()

# Turns a data file into a byte array compiled into the program, registered
# under (type, id) for FindResource. The generated source is linked into TARGET.
function(trelun_embed_resource TARGET TYPE ID FILE)
  get_filename_component(stem ${FILE} NAME_WE)
  set(out ${CMAKE_BINARY_DIR}/generated/resources/${TYPE}_${ID}_${stem}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${FILE} -DOUTPUT=${out} -DTYPE=${TYPE} -DID=${ID}
            -P ${TRELUN_ROOT}/cmake/EmbedResource.cmake
    DEPENDS ${FILE} ${TRELUN_ROOT}/cmake/EmbedResource.cmake
    COMMENT "Embedding ${FILE} as resource ${TYPE}/${ID}")
  target_sources(${TARGET} PRIVATE ${out})
endfunction()
