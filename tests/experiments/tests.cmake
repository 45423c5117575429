# The experiment in two ways: its runs driven through the controller on the
# scripted stand-in of the emulator side (tests/efw/fake_emulator.cc), and its
# option handling through the real program as a subprocess.
target_sources(${KV_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/efw/fake_emulator.cc)
target_include_directories(${KV_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/efw ${CMAKE_SOURCE_DIR}/tests/plugins)
target_compile_definitions(${KV_TEST_NAME} PRIVATE KV_CORE_GOLDEN="${CMAKE_SOURCE_DIR}/tests/core/golden")
set(KV_TEST_LIBS "$<LINK_GROUP:RESCAN,tesk_experiments,tesk_plugins,tesk_efw,tesk_sal,tesk_util,tesk_comm>"
    ${PCL_LIBRARY})
# The demo's trace reader is checked on the traces these runs write.
if(EXISTS ${CMAKE_SOURCE_DIR}/examples/CMakeLists.txt)
  add_dependencies(${KV_TEST_NAME} trace_summary)
endif()

# Guests of the whole-run tests through the real program.
foreach(_g trace_loop trace_trap trace_bounds)
  kv_add_guest(${_g} BITS 32 SOURCES ${CMAKE_SOURCE_DIR}/tests/guests/start32.S
               ${CMAKE_CURRENT_LIST_DIR}/guests/${_g}.c)
endforeach()
foreach(_g trace_count trace_ud2 trace_oob trace_forever trace_panic)
  kv_add_guest(${_g} BITS 32 SOURCES ${CMAKE_CURRENT_LIST_DIR}/guests/${_g}.S)
endforeach()

# The experiment on the processor's main loop with the framework's real
# hooks, the machine around it reduced to guest memory, the timer service and
# a shutdown port: a suite of its own, as it links the emulator in place of
# the scripted stand-in.
add_executable(test_experiments_machine ${CMAKE_CURRENT_LIST_DIR}/machine/machine_trace_test.cc
                                        ${CMAKE_CURRENT_LIST_DIR}/machine/breakpoint_filter_test.cc
                                        ${CMAKE_CURRENT_LIST_DIR}/machine/direct_recording_test.cc)
target_link_libraries(test_experiments_machine PRIVATE kv_all kv_test_support GTest::gtest_main)
target_include_directories(test_experiments_machine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../plugins)
add_dependencies(test_experiments_machine guests)
gtest_discover_tests(test_experiments_machine WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                     DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
