# Decoder tables, the opcode table and the handler declarations, generated
# from the opcode source lists cpu/opcodes.def and cpu/opcodes_map.def.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(kv_opc_gen ${KV_COMPONENT_DIR}/gen_opcodes.py)
set(kv_opc_defs ${KV_COMPONENT_DIR}/opcodes.def ${KV_COMPONENT_DIR}/opcodes_map.def)

# The declarations are needed by every folder that includes cpu/cpu.h, so
# they exist from configure time on (and cmake re-runs when the lists change).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kv_opc_gen} ${kv_opc_defs})
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${kv_opc_gen} decls ${KV_COMPONENT_DIR} ${CMAKE_BINARY_DIR}
  RESULT_VARIABLE kv_opc_rc)
if(kv_opc_rc)
  message(FATAL_ERROR "gen_opcodes.py decls failed")
endif()

# The tables bind each row to its handler once a processor or x87 source
# defines it, so they are rebuilt when those sources change.
file(GLOB kv_handler_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cpu/*.cc ${CMAKE_SOURCE_DIR}/fpu/*.cc)
set(kv_opc_tables ${CMAKE_BINARY_DIR}/cpu/kv_opcode_tables.cc)
set(kv_opc_stamp ${CMAKE_BINARY_DIR}/cpu/kv_opcode_tables.stamp)
add_custom_command(
  OUTPUT ${kv_opc_stamp}
  BYPRODUCTS ${kv_opc_tables}
  COMMAND ${Python3_EXECUTABLE} ${kv_opc_gen} tables ${KV_COMPONENT_DIR} ${CMAKE_BINARY_DIR}
          ${CMAKE_SOURCE_DIR}/cpu ${CMAKE_SOURCE_DIR}/fpu
  COMMAND ${CMAKE_COMMAND} -E touch ${kv_opc_stamp}
  DEPENDS ${kv_opc_gen} ${kv_opc_defs} ${kv_handler_sources}
  COMMENT "Generating the opcode tables"
  VERBATIM)
target_sources(${KV_COMPONENT_NAME} PRIVATE ${kv_opc_tables} ${kv_opc_stamp})
