# Build conventions shared by every subsystem folder.
#
#   trelun_add_library(NAME <target> [DEPS <targets...>] [PUBLIC_LIBS <libs...>])
#     A static library from every .cpp below the calling folder, except those
#     under tests/ and bench/. The repository root is the include root, so
#     headers are included as "core/memory/arena_pool.h". The library joins
#     the global property TRELUN_LIBRARIES (lowest layer first), from which
#     the fuzz targets, benchmarks and end-to-end tests take what to link.
#
#   trelun_add_test_folders(LIBS <targets...> LABELS <labels...> [SOURCES <files...>])
#     Every folder tests/<group>/ holding .cpp files becomes one GoogleTest
#     executable "<label>_<group>_tests", registered with CTest and labelled
#     with LABELS, <group>, and any words listed in tests/<group>/labels.txt
#     (a "concurrency" word there puts the group in the ThreadSanitizer run).
#     SOURCES are compiled into every one of them (what the layer's tests
#     register before they run, as the program does at start-up).
#     Every .cpp in tests/programs/ becomes a helper executable that tests can
#     start; its folder reaches the tests as TRELUN_TEST_PROGRAM_DIR.
#
#   trelun_add_shared_library(NAME <target> OUTPUT_NAME <name> STATIC <library>
#                             FROM <folders and files...> LIBS <system libraries...>
#                             EXPORTS <symbols...>)
#     lib<name>.so, the shared form of the static library <library>: its
#     sources, and of the lower layers named in FROM (repository paths: a
#     folder stands for the .cpp files directly in it, a .cpp path for
#     itself) the objects its code reaches, all compiled once more as
#     position-independent code for this target only; the static libraries,
#     programs and tests keep their own objects and flags. Symbols are
#     hidden but for the C functions named in EXPORTS, which the code marks
#     with default visibility. LIBS are the system libraries the lower
#     layers link (pthread, OpenSSL::Crypto). A symbol that nothing in FROM
#     defines stops the g++ link (the sanitizer builds leave their runtime's
#     symbols to the host program, so there it stops the load).
#
#   trelun_add_layer_tests()
#     The CTest tests "layers" (no include of the tree reaches a higher layer,
#     see cmake/check_layers.py) and "layers_checker" (the checker on the
#     small trees in cmake/tests/check_layers/), labelled "layers".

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
  target_compile_options(${ARG_NAME} PRIVATE ${TRELUN_LIBRARY_COMPILE_OPTIONS})
  set_property(GLOBAL APPEND PROPERTY TRELUN_LIBRARIES ${ARG_NAME})
endfunction()

# Every library added so far, highest layer first (the order a static link
# wants): the programs that may use any of them link this list.
function(trelun_all_libraries OUT)
  get_property(libraries GLOBAL PROPERTY TRELUN_LIBRARIES)
  list(REVERSE libraries)
  set(${OUT} ${libraries} PARENT_SCOPE)
endfunction()

function(trelun_add_test_folders)
  if(NOT TRELUN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;SOURCES" ${ARGN})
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

  # One main for every test program: it gives the program an instance of
  # its own (cmake/test_main.cpp).
  if(NOT TARGET trelun_test_main)
    add_library(trelun_test_main STATIC ${TRELUN_ROOT}/cmake/test_main.cpp)
    target_link_libraries(trelun_test_main PUBLIC GTest::gtest trelun_platform)
  endif()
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
    add_executable(${target} ${sources} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock trelun_test_main)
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

function(trelun_add_shared_library)
  cmake_parse_arguments(ARG "" "NAME;OUTPUT_NAME;STATIC" "FROM;LIBS;EXPORTS" ${ARGN})
  set(lower_sources)
  foreach(part IN LISTS ARG_FROM)
    if(part MATCHES "\\.cpp$")
      if(NOT EXISTS ${TRELUN_ROOT}/${part})
        message(FATAL_ERROR "trelun_add_shared_library: no file ${part}")
      endif()
      list(APPEND lower_sources ${TRELUN_ROOT}/${part})
    else()
      file(GLOB found CONFIGURE_DEPENDS ${TRELUN_ROOT}/${part}/*.cpp)
      list(APPEND lower_sources ${found})
    endif()
  endforeach()
  # The lower layers go in as an archive, so the link takes only the objects
  # the library's code reaches.
  set(parts ${ARG_NAME}_lower_layers)
  add_library(${parts} STATIC EXCLUDE_FROM_ALL ${lower_sources})
  get_target_property(own_sources ${ARG_STATIC} SOURCES)
  add_library(${ARG_NAME} SHARED ${own_sources})
  foreach(target ${parts} ${ARG_NAME})
    target_include_directories(${target} PRIVATE ${TRELUN_ROOT} ${CMAKE_BINARY_DIR}/generated)
    target_compile_options(${target} PRIVATE ${TRELUN_LIBRARY_COMPILE_OPTIONS})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    # Generated headers (the message codes) exist once the static library
    # and what it links have been built.
    add_dependencies(${target} ${ARG_STATIC})
  endforeach()
  # The version script keeps what the standard library's headers would
  # still export (template instances of std) inside the library.
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.map)
  list(JOIN ARG_EXPORTS ";\n    " global_list)
  file(CONFIGURE OUTPUT ${version_script} CONTENT "{\n  global:\n    ${global_list};\n  local:\n    *;\n};\n")
  target_link_libraries(${ARG_NAME} PRIVATE ${parts} ${ARG_LIBS})
  target_link_options(${ARG_NAME} PRIVATE -Wl,--version-script=${version_script})
  if(NOT TRELUN_SANITIZE AND NOT TRELUN_TSAN)
    target_link_options(${ARG_NAME} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${ARG_NAME} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME} LINK_DEPENDS ${version_script})
endfunction()

function(trelun_add_layer_tests)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME layers
    COMMAND Python3::Interpreter ${TRELUN_ROOT}/cmake/check_layers.py ${TRELUN_ROOT})
  add_test(NAME layers_checker
    COMMAND Python3::Interpreter ${TRELUN_ROOT}/cmake/tests/check_layers_test.py)
  set_tests_properties(layers layers_checker PROPERTIES LABELS layers)
endfunction()

# Embedded resources.
#
#   trelun_embed_resource(<target> <TYPE> <ID> <file>)
#     Compiles <file> into the programs as the resource (TYPE, ID) that
#     platform::FindResource finds. TYPE is a name of letters, digits and '_'
#     ("BIN"); ID a decimal number; a relative <file> is taken from the calling
#     folder; <target> names the target that needs the resource (it must link
#     trelun_platform, as every deliverable does).
#
# Every resource of the build goes into one generated table in the library
# trelun_resources, which trelun_platform links and whose table FindResource
# references. Nothing depends on a static registration object, so the linker
# cannot drop a resource from a static library. The table is generated when
# the top-level folder has been read, so a resource may be declared in any
# folder. A (TYPE, ID) pair declared twice stops the configuration.
function(trelun_embed_resource TARGET TYPE ID FILE)
  if(NOT TARGET ${TARGET})
    message(FATAL_ERROR "trelun_embed_resource: no target ${TARGET}")
  endif()
  if(NOT TYPE MATCHES "^[A-Za-z0-9_]+$")
    message(FATAL_ERROR "trelun_embed_resource: type '${TYPE}' must be letters, digits or '_'")
  endif()
  if(NOT ID MATCHES "^[0-9]+$" OR ID GREATER 4294967295)
    message(FATAL_ERROR "trelun_embed_resource: id '${ID}' must be a 32-bit unsigned number")
  endif()
  get_filename_component(file ${FILE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "trelun_embed_resource: no file ${file}")
  endif()
  math(EXPR id "${ID}")  # drops leading zeros, so 0103 and 103 collide below
  get_property(keys GLOBAL PROPERTY TRELUN_RESOURCE_KEYS)
  if("${TYPE}_${id}" IN_LIST keys)
    message(FATAL_ERROR "trelun_embed_resource: resource ${TYPE}/${id} is declared twice")
  endif()
  set_property(GLOBAL APPEND PROPERTY TRELUN_RESOURCE_KEYS "${TYPE}_${id}")
  set_property(GLOBAL APPEND PROPERTY TRELUN_RESOURCE_FILES "${file}")
endfunction()

function(trelun_generate_resource_table)
  get_property(keys GLOBAL PROPERTY TRELUN_RESOURCE_KEYS)
  get_property(files GLOBAL PROPERTY TRELUN_RESOURCE_FILES)
  set(out_dir ${CMAKE_BINARY_DIR}/generated/resources)
  set(sources)
  set(declarations "")
  set(entries "")
  foreach(key file IN ZIP_LISTS keys files)
    string(REGEX MATCH "^(.*)_([0-9]+)$" unused ${key})
    set(type ${CMAKE_MATCH_1})
    set(id ${CMAKE_MATCH_2})
    set(symbol kResource_${key})
    set(out ${out_dir}/${key}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol}
              -DTYPE=${type} -DID=${id}
              -P ${TRELUN_ROOT}/cmake/EmbedResource.cmake
      DEPENDS ${file} ${TRELUN_ROOT}/cmake/EmbedResource.cmake
      COMMENT "Embedding ${file} as resource ${type}/${id}")
    list(APPEND sources ${out})
    string(APPEND declarations "extern const EmbeddedResource ${symbol};\n")
    string(APPEND entries "    &${symbol},\n")
  endforeach()
  list(LENGTH keys count)
  if(count EQUAL 0)
    # An array cannot be empty: one unused entry, and a count of zero.
    set(entries "    nullptr,\n")
  endif()
  set(table ${out_dir}/resource_table.cpp)
  file(CONFIGURE OUTPUT ${table} CONTENT
"// Generated by trelun_embed_resource in cmake/Trelun.cmake. Do not edit.
#include \"platform/resource_table.h\"

namespace trelun::platform::detail {

@declarations@
// Addresses only, so the table is constant-initialised.
extern const EmbeddedResource* const kEmbeddedResources[] = {
@entries@};
extern const size_t kEmbeddedResourceCount = @count@;

}  // namespace trelun::platform::detail
" @ONLY)
  add_library(trelun_resources STATIC ${table} ${sources})
  target_include_directories(trelun_resources PRIVATE ${TRELUN_ROOT})
  # The client's shared library carries the collation tables too.
  set_target_properties(trelun_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL trelun_generate_resource_table)
