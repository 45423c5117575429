# Freestanding guest programs, built with the host toolchain.
#   kv_add_guest(NAME [BITS 32|64] [LDSCRIPT file] SOURCES src...)
# gives ${KV_GUEST_OUT}/NAME.elf (symbols, bounds) and NAME.bin (the flat image
# the null-kernel loader places at 0x100000). Sources: .c, .S (preprocessed) or .s.
set(KV_GUEST_OUT ${CMAKE_BINARY_DIR}/guests)
set(KV_GUEST_LDSCRIPT ${CMAKE_SOURCE_DIR}/tests/guests/guest.ld)
find_program(KV_GUEST_CC gcc REQUIRED)
find_program(KV_GUEST_LD ld REQUIRED)
find_program(KV_GUEST_OBJCOPY objcopy REQUIRED)
add_custom_target(guests ALL)

function(kv_add_guest name)
  cmake_parse_arguments(G "" "BITS;LDSCRIPT" "SOURCES" ${ARGN})
  if(NOT G_BITS)
    set(G_BITS 32)
  endif()
  if(NOT G_LDSCRIPT)
    set(G_LDSCRIPT ${KV_GUEST_LDSCRIPT})
  endif()
  if(G_BITS STREQUAL "64")
    set(mflag -m64)
    set(emul elf_x86_64)
  else()
    set(mflag -m32)
    set(emul elf_i386)
  endif()
  set(objdir ${KV_GUEST_OUT}/${name}.d)
  set(objs "")
  foreach(src ${G_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(stem ${src} NAME)
    set(obj ${objdir}/${stem}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
      COMMAND ${KV_GUEST_CC} ${mflag} -ffreestanding -fno-pic -fno-pie -fno-stack-protector
              -fno-asynchronous-unwind-tables -nostdlib -O2 -Wall
              -I${CMAKE_SOURCE_DIR}/tests/guests -MD -MF ${obj}.d -c ${abs} -o ${obj}
      DEPENDS ${abs} DEPFILE ${obj}.d
      COMMENT "guest ${name}: ${stem}")
    list(APPEND objs ${obj})
  endforeach()
  set(elf ${KV_GUEST_OUT}/${name}.elf)
  set(bin ${KV_GUEST_OUT}/${name}.bin)
  add_custom_command(OUTPUT ${elf} ${bin}
    COMMAND ${KV_GUEST_LD} -m ${emul} -nostdlib -z noexecstack --no-warn-rwx-segments -T ${G_LDSCRIPT} -o ${elf} ${objs}
    COMMAND ${KV_GUEST_OBJCOPY} -O binary ${elf} ${bin}
    DEPENDS ${objs} ${G_LDSCRIPT}
    COMMENT "guest ${name}: link")
  add_custom_target(guest_${name} DEPENDS ${elf} ${bin})
  add_dependencies(guests guest_${name})
endfunction()
