# The guest kernels and how their bare images are built, for the guest suite and for
# the Windows build's run of them under Wine.
set(guest_src ${CMAKE_CURRENT_LIST_DIR})
# Keeps the compiler inside the instructions the interpreter runs: MIPS II has no
# MUL, no libgcc (built for a newer ISA), no LL/SC, and no FPU code from C.
set(guest_flags -march=mips2 -mno-abicalls -fno-pic -G0 -mno-llsc -ffreestanding -nostdlib
  -static -O2 -fno-tree-loop-distribute-patterns -fno-asynchronous-unwind-tables
  -Wl,--build-id=none -Wall -Wextra -Werror -I${guest_src}/rt -T ${guest_src}/rt/guest.ld)

# kernel name, its MIPS source, its host source, float flags for the MIPS build
set(guest_kernels
  "intmath|kernels/intmath.c|kernels/intmath.c|-msoft-float"
  "bytes|kernels/bytes.c|kernels/bytes.c|-msoft-float"
  "sort|kernels/sort.c|kernels/sort.c|-msoft-float"
  "unaligned|kernels/unaligned.c|kernels/unaligned.c|-msoft-float"
  "crc|kernels/crc.c|kernels/crc.c|-msoft-float"
  "vm|kernels/vm.c|kernels/vm.c|-msoft-float"
  "fpu|kernels/fpu.S|kernels/fpu.c|-mhard-float -msingle-float")

# Sets name, mips_src, host_src and float_flags from one entry of guest_kernels.
macro(guest_kernel_fields entry)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 mips_src)
  list(GET parts 2 host_src)
  list(GET parts 3 float_flags)
endmacro()

# Bare, for the core: a flat image of the link address on (OUT/NAME.bare.bin, and
# OUT/NAME.bare.elf with symbols), ending on BREAK. Both files are added to the list
# named Images.
function(guest_bare_image Images name mips_src float_flags out)
  separate_arguments(float_flags)
  set(common ${guest_src}/${mips_src} ${guest_src}/rt/mem.c)
  add_custom_command(OUTPUT ${out}/${name}.bare.elf ${out}/${name}.bare.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${MIPS_GCC} ${guest_flags} ${float_flags} ${guest_src}/rt/start_bare.S ${common}
      -o ${out}/${name}.bare.elf
    COMMAND ${MIPS_OBJCOPY} -O binary ${out}/${name}.bare.elf ${out}/${name}.bare.bin
    DEPENDS ${common} ${guest_src}/rt/kernel.h ${guest_src}/rt/guest.ld
      ${guest_src}/rt/start_bare.S VERBATIM)
  set(${Images} ${${Images}} ${out}/${name}.bare.elf ${out}/${name}.bare.bin PARENT_SCOPE)
endfunction()

# A debuggee: SOURCE built bare at -O0 with debug information into OUTPUT, and the
# target TARGET that makes it; for the GDB stub's tests and the reverse-debugging
# benchmark, which step it in gdb-multiarch by its lines.
function(guest_debuggee target output source)
  set(rt ${guest_src}/rt)
  add_custom_command(OUTPUT ${output}
    COMMAND ${MIPS_GCC} -march=mips2 -mno-abicalls -fno-pic -G0 -mno-llsc -ffreestanding
      -nostdlib -static -msoft-float -O0 -g -fno-asynchronous-unwind-tables
      -Wl,--build-id=none -Wall -Wextra -Werror -I${rt} -T ${rt}/guest.ld
      ${rt}/start_bare.S ${source} -o ${output}
    DEPENDS ${source} ${rt}/start_bare.S ${rt}/guest.ld ${rt}/kernel.h VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
