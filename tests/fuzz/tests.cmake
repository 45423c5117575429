# The targets themselves, shared with the libFuzzer build.
target_sources(${KV_TEST_NAME} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fuzz_targets.cc)
