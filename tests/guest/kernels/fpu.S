# Single-precision work with compares and branches on the condition flag, written
# in assembly: compiled float code needs SWC1 and conversions that this FPU lacks.
# Operands in [1, 2) are made from random bits with MTC1; results leave the FPU
# through MFC1 and CEIL.W.S. Only even registers, as MIPS II asks. fpu.c is the
# same kernel in C for host builds.
    .set noreorder

# Steps the generator in t1 and makes \freg the float in [1, 2) of its top bits.
    .macro operand freg
    multu $t1, $t2
    mflo  $t1
    addu  $t1, $t1, $t3
    srl   $t4, $t1, 9
    or    $t4, $t4, $t5
    mtc1  $t4, \freg
    .endm

    .text
    .globl kernel
kernel:                          # a0 = size, returns the checksum in v0
    lui   $t0, %hi(fpu_consts)
    addiu $t0, $t0, %lo(fpu_consts)
    lwc1  $f20, 0($t0)           # 0.0
    lwc1  $f22, 4($t0)           # 0.5
    lwc1  $f24, 8($t0)           # 1000.0
    lwc1  $f26, 12($t0)          # 2.5
    mtc1  $zero, $f28            # acc = +0.0
    move  $v0, $zero
    li    $t1, 5                 # generator state
    li    $t2, 1664525
    li    $t3, 1013904223
    lui   $t5, 0x3F80            # the pattern of 1.0
    sll   $a0, $a0, 6            # 64 steps a unit
    beq   $a0, $zero, done
    nop
loop:
    operand $f0                  # a
    operand $f2                  # b
    add.s $f4, $f0, $f2          # s = a + b
    sub.s $f6, $f0, $f2          # d = a - b
    mul.s $f8, $f0, $f2          # p = a * b
    div.s $f10, $f0, $f2          # q = a / b
    sqrt.s $f12, $f8              # r = sqrt(p)
    c.lt.s $f6, $f20             # d < 0: d = -d
    bc1f  1f
    nop
    neg.s $f6, $f6
    addiu $v0, $v0, 3
1:  sub.s $f14, $f10, $f12          # e = |q - r|
    abs.s $f14, $f14
    mul.s $f16, $f10, $f12
    mul.s $f28, $f28, $f22       # acc = acc * 0.5 + q * r
    add.s $f28, $f28, $f16
    c.le.s $f0, $f2              # a <= b: +5, else ^0x55
    bc1tl 2f
    addiu $v0, $v0, 5
    xori  $v0, $v0, 0x55
2:  mul.s $f18, $f8, $f24         # ceil(p * 1000)
    ceil.w.s $f18, $f18
    mfc1  $t6, $f18
    addu  $v0, $v0, $t6
    c.eq.s $f0, $f2              # a == b: +1000
    bc1fl 3f
    nop
    addiu $v0, $v0, 1000
3:  c.ueq.s $f4, $f26            # s == 2.5 or unordered: rotate by 1
    bc1t  4f
    c.un.s $f14, $f16              # in the delay slot; never unordered
    mov.s $f30, $f14
    bc1fl 5f
    addu  $v0, $v0, $t1
4:  sll   $t7, $v0, 1
    srl   $t8, $v0, 31
    or    $v0, $t7, $t8
5:  mfc1  $t6, $f4
    xor   $v0, $v0, $t6
    sll   $t7, $v0, 5
    srl   $t8, $v0, 27
    or    $v0, $t7, $t8
    mfc1  $t6, $f6
    addu  $v0, $v0, $t6
    mfc1  $t6, $f10
    xor   $v0, $v0, $t6
    mfc1  $t6, $f12
    addu  $v0, $v0, $t6
    mfc1  $t6, $f30
    xor   $v0, $v0, $t6
    addiu $a0, $a0, -1
    bne   $a0, $zero, loop
    nop
done:
    mfc1  $t6, $f28
    jr    $ra
    xor   $v0, $v0, $t6

    .section .rodata
    .align 2
fpu_consts:
    .float 0.0, 0.5, 1000.0, 2.5
