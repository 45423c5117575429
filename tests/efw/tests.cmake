# The flow and listener layers against a scripted fake of the emulator side
# (fake_emulator.cc stands in for the emulator binding).
target_sources(${KV_TEST_NAME} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fake_emulator.cc)
set(KV_TEST_LIBS "$<LINK_GROUP:RESCAN,tesk_efw,tesk_sal,tesk_util>" ${PCL_LIBRARY})
