# The libFuzzer program of the fuzz targets (configured with KV_FUZZ, built
# and run by make fuzz): the targets of the suite's corpus test, linked with
# the fuzzer's own main.
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)
add_executable(kv_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz_main.cc ${KV_FUZZ_SOURCES})
target_include_directories(kv_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kv_fuzz PRIVATE kv_all)
target_link_options(kv_fuzz PRIVATE -fsanitize=fuzzer)
add_dependencies(kv_fuzz guests)
