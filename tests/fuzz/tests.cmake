# The targets themselves, shared with the libFuzzer build (fuzzers.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)
target_sources(${KV_TEST_NAME} PRIVATE ${KV_FUZZ_SOURCES})
