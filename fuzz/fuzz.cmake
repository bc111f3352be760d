# The fuzz targets: every fuzz/fuzz_<reader>.cpp is a program of its own. With KUVO_FUZZ (clang)
# they are libFuzzer programs; otherwise each is linked with a driver that replays the files it
# is given, which is how the test suite runs them over the seed corpora and the regression
# inputs. The seeds are written at build time by write_seeds into build/fuzz/seeds/<reader>/.
add_library(fuzzsupport STATIC ${CMAKE_SOURCE_DIR}/fuzz/fuzz_support.cpp)
target_link_libraries(fuzzsupport PUBLIC testsupport)

add_executable(write_seeds ${CMAKE_SOURCE_DIR}/fuzz/seeds/write_seeds.cpp)
target_link_libraries(write_seeds PRIVATE fuzzsupport)
# The image helpers of the renderer tests name the source folder.
target_compile_definitions(write_seeds PRIVATE KUVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set(KUVO_SEED_FOLDER ${CMAKE_BINARY_DIR}/fuzz/seeds)
add_custom_command(OUTPUT ${KUVO_SEED_FOLDER}/.written
  COMMAND ${CMAKE_COMMAND} -E env KUVO_HEADLESS=1 $<TARGET_FILE:write_seeds> ${KUVO_SEED_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E touch ${KUVO_SEED_FOLDER}/.written
  DEPENDS write_seeds
  COMMENT "Writing the fuzz seed corpora")
add_custom_target(fuzz_seeds ALL DEPENDS ${KUVO_SEED_FOLDER}/.written)

if(NOT KUVO_FUZZ)
  add_library(fuzzreplay STATIC ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
endif()

file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cpp)
list(FILTER fuzz_sources EXCLUDE REGEX "/fuzz_support\\.cpp$")
set(KUVO_FUZZ_TARGETS)
foreach(source IN LISTS fuzz_sources)
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" reader ${name})
  list(APPEND KUVO_FUZZ_TARGETS ${name})
  if(KUVO_FUZZ)
    add_executable(${name} ${source})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE fuzzreplay)
  endif()
  target_link_libraries(${name} PRIVATE fuzzsupport)
  add_dependencies(${name} fuzz_seeds)
  if(KUVO_BUILD_TESTS AND GTest_FOUND AND NOT KUVO_FUZZ)
    # A replay, not a search: once over the seeds and the kept findings.
    add_test(NAME fuzz_replay_${reader}
      COMMAND ${name} ${KUVO_SEED_FOLDER}/${reader} ${CMAKE_SOURCE_DIR}/tests/fuzz_regressions/${reader})
    set_tests_properties(fuzz_replay_${reader} PROPERTIES
      ENVIRONMENT "${KUVO_TEST_ENVIRONMENT}" TIMEOUT 120)
  endif()
endforeach()
add_custom_target(fuzz_targets DEPENDS ${KUVO_FUZZ_TARGETS})
