# The framework utilities need nothing of the emulator: the utilities and the
# trace schema (the utilities bring the framework's assertions along).
set(KV_TEST_LIBS tesk_util tesk_comm)

# ELF fixtures, built with the host toolchain: a 32- and a 64-bit
# freestanding C program, a C++ program with a method and an overload, two
# linker-placed segment layouts, a file that is no ELF file and a truncated one.
set(_kv_fx_src ${CMAKE_CURRENT_LIST_DIR}/fixtures)
set(_kv_fx ${CMAKE_BINARY_DIR}/core_fixtures)
find_program(KV_CORE_CXX g++ REQUIRED)
find_program(KV_CORE_DD dd REQUIRED)
set(_kv_fx_flags -ffreestanding -fno-pic -fno-pie -fno-stack-protector -fno-asynchronous-unwind-tables
    -nostdlib -static -no-pie -O1 -Wl,--build-id=none)
add_custom_command(
  OUTPUT ${_kv_fx}/program32.elf ${_kv_fx}/program64.elf ${_kv_fx}/method64.elf ${_kv_fx}/method32.elf
         ${_kv_fx}/twotext.elf ${_kv_fx}/readonly.elf ${_kv_fx}/not_elf.txt ${_kv_fx}/truncated.elf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_kv_fx}
  COMMAND ${KV_GUEST_CC} -m32 ${_kv_fx_flags} -o ${_kv_fx}/program32.elf ${_kv_fx_src}/program.c
  COMMAND ${KV_GUEST_CC} -m64 ${_kv_fx_flags} -o ${_kv_fx}/program64.elf ${_kv_fx_src}/program.c
  COMMAND ${KV_CORE_CXX} -m64 -fno-exceptions -fno-rtti ${_kv_fx_flags} -o ${_kv_fx}/method64.elf
          ${_kv_fx_src}/method.cc
  COMMAND ${KV_CORE_CXX} -m32 -fno-exceptions -fno-rtti ${_kv_fx_flags} -o ${_kv_fx}/method32.elf
          ${_kv_fx_src}/method.cc
  COMMAND ${KV_GUEST_CC} -m64 -c -O1 -fno-pic -fno-asynchronous-unwind-tables -o ${_kv_fx}/segments.o
          ${_kv_fx_src}/segments.c
  COMMAND ${KV_GUEST_LD} -m elf_x86_64 -T ${_kv_fx_src}/twotext.ld -o ${_kv_fx}/twotext.elf ${_kv_fx}/segments.o
  COMMAND ${KV_GUEST_LD} -m elf_x86_64 -T ${_kv_fx_src}/readonly.ld -o ${_kv_fx}/readonly.elf ${_kv_fx}/segments.o
  COMMAND ${CMAKE_COMMAND} -E copy ${_kv_fx_src}/program.c ${_kv_fx}/not_elf.txt
  COMMAND ${KV_CORE_DD} if=${_kv_fx}/program64.elf of=${_kv_fx}/truncated.elf bs=4200 count=1 status=none
  DEPENDS ${_kv_fx_src}/program.c ${_kv_fx_src}/method.cc ${_kv_fx_src}/segments.c ${_kv_fx_src}/twotext.ld
          ${_kv_fx_src}/readonly.ld
  COMMENT "ELF fixtures of the utility tests")
add_custom_target(kv_core_fixtures DEPENDS ${_kv_fx}/program32.elf)
add_dependencies(${KV_TEST_NAME} kv_core_fixtures)
target_compile_definitions(${KV_TEST_NAME} PRIVATE KV_CORE_FIXTURES="${_kv_fx}"
                           KV_CORE_GOLDEN="${CMAKE_CURRENT_LIST_DIR}/golden")
