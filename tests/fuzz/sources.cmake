# The fuzz targets and their seeds: linked into the corpus test and into the
# libFuzzer program.
set(KV_FUZZ_SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_targets.cc ${CMAKE_CURRENT_LIST_DIR}/fuzz_files.cc
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_devices.cc ${CMAKE_CURRENT_LIST_DIR}/fuzz_support.cc
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds.cc
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_usb.cc)
