# The processor suite links everything as one group: the log modules the
# processor derives from reach the fatal path, which reaches the whole
# machine (start-up, devices, framework).
set(KV_TEST_LIBS kv_all)

# Decoder corpus: assembled and disassembled by the host toolchain at build
# time (tests/cpu/corpus/gen_corpus.py), read by decoder_corpus_test.cc.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(kv_decoder_corpus ${CMAKE_BINARY_DIR}/tests/cpu/decoder_corpus.txt)
add_custom_command(
  OUTPUT ${kv_decoder_corpus}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/cpu/corpus/gen_corpus.py
          ${kv_decoder_corpus} ${CMAKE_BINARY_DIR}/tests/cpu/decoder_corpus
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/cpu/corpus/gen_corpus.py
  COMMENT "Assembling the decoder corpus"
  VERBATIM)
target_sources(${KV_TEST_NAME} PRIVATE ${kv_decoder_corpus})
target_compile_definitions(${KV_TEST_NAME} PRIVATE KV_DECODER_CORPUS="${kv_decoder_corpus}")
target_include_directories(${KV_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cpu)

# access_hooks_test.cc records the framework's guest data-access hooks: it
# turns the memory-listener flag on and interposes the hooks' out-of-line work
# at link time. paging_ept_test.cc interposes the VMX calls of paging the same
# way. While a test records nothing else runs; otherwise each wrapper calls
# the real function.
foreach(kv_hook
    _ZN4tesk9hook_work13memory_accessEjmjb
    _ZN4tesk9hook_work15before_read_RMWEjmj
    _ZN4tesk9hook_work15after_write_RMWEj
    _ZN4tesk9hook_work21after_write_new_stackEP16kv_segment_reg_tmj
    _ZN4tesk9hook_work24after_write_new_stack_64Emj
    # paging_ept_test.cc: the VM exit, the VMCS write and the event intercept.
    _ZN8kv_cpu_c6VMexitEP15kvInstruction_cjm
    _ZN8kv_cpu_c9VMwrite64Ejm
    _ZN8kv_cpu_c12VMexit_EventEP15kvInstruction_cjjjbm)
  target_link_options(${KV_TEST_NAME} PRIVATE "LINKER:--wrap=${kv_hook}")
endforeach()

# The processor test harness (host oracle, machine set-up, 286 vectors)
# shared by the instruction tests.
target_sources(${KV_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cpu/harness/cpu_harness.cc
                                      ${CMAKE_SOURCE_DIR}/tests/cpu/harness/vectors286.cc)
# The floating-point host oracle beside it.
target_sources(${KV_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cpu/harness/fp_oracle.cc)
target_include_directories(${KV_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cpu/harness)

# The main-loop tests (loop_hooks_test.cc) record the per-instruction hooks,
# the REP drivers' async-event hook and interrupt delivery the same way: while
# a test records, the wrappers log the call; otherwise they call the real one.
foreach(kv_hook
    _ZN4tesk9hook_work14fire_interruptEv
    _ZN4tesk9hook_work18trigger_breakpointEP8kv_cpu_cP15kvInstruction_c
    _ZN4tesk9hook_work10save_stateEv
    _ZN4tesk9hook_work13restore_stateEv
    _ZN4tesk9hook_work14reboot_triggerEv
    _ZN4tesk17reset_async_eventEP8kv_cpu_c
    _ZN8kv_cpu_c9interruptEhjjt)
  target_link_options(${KV_TEST_NAME} PRIVATE "LINKER:--wrap=${kv_hook}")
endforeach()

# exception() of the suite records the vector and unwinds, as the processor
# tests that raise faults without an IDT expect; the delivery tests switch
# the real one on (tests/cpu/except_delivery_test.cc defines the wrapper).
target_link_options(${KV_TEST_NAME} PRIVATE "LINKER:--wrap=_ZN8kv_cpu_c9exceptionEjt")

# io_port_test.cc records the framework's port hooks the same way, to check
# their order against the device registry's calls.
foreach(kv_hook
    _ZN4tesk9hook_work7io_portEtjb
    _ZN4tesk9hook_work16out_instructionsEv)
  target_link_options(${KV_TEST_NAME} PRIVATE "LINKER:--wrap=${kv_hook}")
endforeach()

# The MMX and SSE integer blocks the guests simd_int_lm and simd_int2_lm
# run, assembled for the host too (simd_int_guest_test.cc runs both sides
# and compares).
target_sources(${KV_TEST_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/guests/simd_int_block.S
                                      ${CMAKE_SOURCE_DIR}/tests/guests/simd_int2_block.S)

# The transcendental accuracy tests measure against MPFR (libmpfr-dev).
find_library(KV_MPFR_LIB mpfr REQUIRED)
find_library(KV_GMP_LIB gmp REQUIRED)
target_link_libraries(${KV_TEST_NAME} PRIVATE ${KV_MPFR_LIB} ${KV_GMP_LIB})
