# The soft-float suites use the floating-point oracle's value tables and
# deviation list from the processor harness.
target_include_directories(${KV_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cpu/harness
                                                   ${CMAKE_SOURCE_DIR}/tests/fpu)
