# Entry of a torture test. One image runs both under varnek-run and under
# qemu-mipsel's Linux user mode; varnek-run starts it with sp inside main memory
# (0x08000000-0x09FFFFFF), Linux far above it. Under Linux the free part of main
# memory is mapped first, so that both runs see the heap and the stack at the
# same addresses.
#
# The run ends on BREAK: code 1 for exit with the status in a0, code 6 for abort.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    srl   $t0, $sp, 25
    li    $t1, 0x08000000 >> 25
    beq   $t0, $t1, 1f
    move  $s0, $zero              # delay slot: s0 = 0 for the bare run
    # mmap(page of _end, up to 0x0A000000, RWX, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
    la    $a0, _end + 4095
    srl   $a0, $a0, 12
    sll   $a0, $a0, 12
    move  $s1, $a0
    lui   $a1, 0x0A00
    subu  $a1, $a1, $a0
    li    $a2, 7
    li    $a3, 0x802
    addiu $sp, $sp, -32
    li    $t0, -1
    sw    $t0, 16($sp)
    sw    $zero, 20($sp)
    li    $v0, 4090
    syscall
    bnez  $a3, 2f                 # the call failed
    nop
    bne   $v0, $s1, 2f            # mapped elsewhere
    nop
    li    $s0, 1
1:  lui   $sp, 0x0A00
    addiu $sp, $sp, -16
    jal   torture_start
    move  $a0, $s0                # delay slot: 1 under Linux
2:  li    $a0, 127                # the memory could not be mapped where it must be
    li    $v0, 4001
    syscall

# The two ends of a bare run; torture_start and abort come here after flushing
# their output.
    .text
    .globl torture_break_exit
torture_break_exit:
    break 1
    b     torture_break_exit
    nop
    .globl torture_break_abort
torture_break_abort:
    break 6
    b     torture_break_abort
    nop

# The Linux system call with three arguments: number, a, b, c.
    .globl torture_syscall3
torture_syscall3:
    move  $v0, $a0
    move  $a0, $a1
    move  $a1, $a2
    move  $a2, $a3
    syscall
    jr    $ra
    nop
