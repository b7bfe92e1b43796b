# Entry of a bare image, loaded at its link address: the loader gives the size in
# a0 and the memory past the image zeroed. The checksum is left in v0 when the
# image ends on its BREAK.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $sp, 0x0A00          # the top of main memory
    jal   kernel
    addiu $sp, $sp, -32
    .globl guest_end
guest_end:
    break 0x155
    b     guest_end
    nop
