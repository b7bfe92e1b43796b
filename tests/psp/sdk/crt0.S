# The module's entry (its module_start export): the start thread arrives with the
# size of its argument block in a0 and the block's address in a1 (the arguments as
# NUL-terminated strings, one after the other). sdk_start turns them into argc and
# argv, calls main and ends the program.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .ent _start
_start:
    lui   $gp, %hi(_gp)
    addiu $gp, $gp, %lo(_gp)
    addiu $sp, $sp, -16
    jal   sdk_start
    sw    $ra, 12($sp)
    # sdk_start never returns; should it, the thread returns to the system.
    lw    $ra, 12($sp)
    jr    $ra
    addiu $sp, $sp, 16
    .end _start
