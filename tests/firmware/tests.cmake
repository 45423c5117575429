# Real firmware runs through the built program; traces are read back with the
# plugin tests' reader.
target_include_directories(${KV_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/plugins)
# A whole operating-system boot runs for a minute or more on a loaded host.
set(KV_TEST_TIMEOUT 300)
