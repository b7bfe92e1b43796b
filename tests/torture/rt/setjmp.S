# setjmp and longjmp: the o32 callee-saved registers, gp, sp, fp and ra. The
# guests use no hardware floating point, so there are no FPU registers to keep.
    .set noreorder
    .text
    .globl setjmp
setjmp:
    sw    $s0, 0($a0)
    sw    $s1, 4($a0)
    sw    $s2, 8($a0)
    sw    $s3, 12($a0)
    sw    $s4, 16($a0)
    sw    $s5, 20($a0)
    sw    $s6, 24($a0)
    sw    $s7, 28($a0)
    sw    $gp, 32($a0)
    sw    $sp, 36($a0)
    sw    $fp, 40($a0)
    sw    $ra, 44($a0)
    jr    $ra
    move  $v0, $zero

    .globl longjmp
longjmp:
    lw    $s0, 0($a0)
    lw    $s1, 4($a0)
    lw    $s2, 8($a0)
    lw    $s3, 12($a0)
    lw    $s4, 16($a0)
    lw    $s5, 20($a0)
    lw    $s6, 24($a0)
    lw    $s7, 28($a0)
    lw    $gp, 32($a0)
    lw    $sp, 36($a0)
    lw    $fp, 40($a0)
    lw    $ra, 44($a0)
    # longjmp(env, 0) returns 1 from setjmp
    sltiu $v0, $a1, 1
    jr    $ra
    addu  $v0, $v0, $a1
