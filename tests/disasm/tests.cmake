# The disassembler is a library of its own.
set(KV_TEST_LIBS kv_disasm)

# The encoding corpus: assembled by the host assembler and read back by the
# host objdump at build time (make_corpus.py), checked by the tests.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_kv_corpus_dir ${CMAKE_BINARY_DIR}/disasm_corpus)
set(_kv_corpus_files "")
foreach(_kv_bits 16 32 64)
  list(APPEND _kv_corpus_files ${_kv_corpus_dir}/corpus${_kv_bits}.lst
       ${_kv_corpus_dir}/corpus${_kv_bits}.bin ${_kv_corpus_dir}/corpus${_kv_bits}.att.lst
       ${_kv_corpus_dir}/sweep${_kv_bits}.lst
       ${_kv_corpus_dir}/sweep${_kv_bits}.bin)
endforeach()
find_program(KV_OBJDUMP objdump REQUIRED)
find_program(KV_OBJCOPY objcopy REQUIRED)
find_program(KV_AS as REQUIRED)
add_custom_command(
  OUTPUT ${_kv_corpus_files}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/make_corpus.py ${_kv_corpus_dir}
          ${KV_AS} ${KV_OBJCOPY} ${KV_OBJDUMP}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_corpus.py
  COMMENT "Assembling the disassembler's encoding corpus")
add_custom_target(kv_disasm_corpus DEPENDS ${_kv_corpus_files})
add_dependencies(${KV_TEST_NAME} kv_disasm_corpus)
target_compile_definitions(${KV_TEST_NAME} PRIVATE KV_DISASM_CORPUS_DIR="${_kv_corpus_dir}")

# The committed tables are what their generator writes.
add_test(NAME kv_disasm_tables_generated
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/disasm/tools/gen_dis_tables.py
                 --check ${CMAKE_SOURCE_DIR}/disasm/dis_tables.cc)

# Under the sanitizers GCC 12 warns of a maybe-uninitialized member inside
# the standard library's own regex automaton, which the corpus test uses.
if(KV_SANITIZE)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/disasm_corpus_test.cc
                              PROPERTIES COMPILE_OPTIONS "-Wno-maybe-uninitialized")
endif()
