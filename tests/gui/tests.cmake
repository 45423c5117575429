# The parameter tree, the simulator interface and the configuration tree need
# only the top level and the gui component.
set(KV_TEST_LIBS kv_gui kv_top)
target_compile_definitions(${KV_TEST_NAME} PRIVATE
  KV_GUI_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/gui/golden")
