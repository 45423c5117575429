# The plugins against the scripted stand-in of the emulator side that the flow
# tests use (tests/efw/fake_emulator.cc).
target_sources(${KV_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/efw/fake_emulator.cc)
target_include_directories(${KV_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/efw)
set(KV_TEST_LIBS "$<LINK_GROUP:RESCAN,tesk_plugins,tesk_efw,tesk_sal,tesk_util,tesk_comm>" ${PCL_LIBRARY})
