# The golden dump of the configuration tree lives beside the tests.
target_compile_definitions(${KV_TEST_NAME} PRIVATE
  KV_GUI_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/gui/golden")
