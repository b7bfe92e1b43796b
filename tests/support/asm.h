// Encodes MIPS instruction words by mnemonic, so that tests read like assembly.
#pragma once

#include <cstdint>

namespace asm_ {

using u32 = std::uint32_t;

// Packs the register form. The top six bits stay 0, so the result is a SPECIAL word as it stands,
// and builders for other opcodes OR theirs on top. Each field is masked, so an oversized value
// wraps instead of spilling into its neighbour: register 32 becomes 0. addu(2, 2, 3) arrives as
// R(2, 3, 2, 0, 33) and gives 0x00431021.
constexpr u32 R(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct) {
    return (rs & 31) << 21 | (rt & 31) << 16 | (rd & 31) << 11 | (sa & 31) << 6 | (funct & 63);
}
// The cast and mask keep the low 16 bits in two's complement, so a negative immediate cannot
// overwrite the register fields: addiu(8, 8, -1) gives 0x2508FFFF. A value that does not fit is
// cut silently, 0x12345 to 0x2345.
constexpr u32 I(u32 op, u32 rs, u32 rt, int imm) {
    return (op & 63) << 26 | (rs & 31) << 21 | (rt & 31) << 16 | (static_cast<u32>(imm) & 0xFFFF);
}
// The index counts words, not bytes. The top four bits of the target have no place in the word;
// the processor takes them from the address of the delay slot.
constexpr u32 J(u32 op, u32 index) { return (op & 63) << 26 | (index & 0x03FFFFFF); }

// SPECIAL
constexpr u32 sll(u32 rd, u32 rt, u32 sa) { return R(0, rt, rd, sa, 0); }
constexpr u32 srl(u32 rd, u32 rt, u32 sa) { return R(0, rt, rd, sa, 2); }
constexpr u32 sra(u32 rd, u32 rt, u32 sa) { return R(0, rt, rd, sa, 3); }
// Variable shifts take the value before the shift amount, as assembly does, although the amount's
// register comes first in the word.
constexpr u32 sllv(u32 rd, u32 rt, u32 rs) { return R(rs, rt, rd, 0, 4); }
constexpr u32 srlv(u32 rd, u32 rt, u32 rs) { return R(rs, rt, rd, 0, 6); }
constexpr u32 srav(u32 rd, u32 rt, u32 rs) { return R(rs, rt, rd, 0, 7); }
constexpr u32 jr(u32 rs) { return R(rs, 0, 0, 0, 8); }
constexpr u32 jalr(u32 rd, u32 rs) { return R(rs, 0, rd, 0, 9); }
constexpr u32 syscall_(u32 code = 0) { return (code & 0xFFFFF) << 6 | 12; }
// The code fills bits 6-25 and is cut to 20 bits; break_(7) gives 0x000001CD. The underscore is
// needed because break is a keyword.
constexpr u32 break_(u32 code = 0) { return (code & 0xFFFFF) << 6 | 13; }
constexpr u32 mfhi(u32 rd) { return R(0, 0, rd, 0, 16); }
constexpr u32 mthi(u32 rs) { return R(rs, 0, 0, 0, 17); }
constexpr u32 mflo(u32 rd) { return R(0, 0, rd, 0, 18); }
constexpr u32 mtlo(u32 rs) { return R(rs, 0, 0, 0, 19); }
// Names no destination: the 64-bit product goes to HI and LO, to be fetched with mfhi and mflo.
constexpr u32 mult(u32 rs, u32 rt) { return R(rs, rt, 0, 0, 24); }
constexpr u32 multu(u32 rs, u32 rt) { return R(rs, rt, 0, 0, 25); }
constexpr u32 div_(u32 rs, u32 rt) { return R(rs, rt, 0, 0, 26); }
constexpr u32 divu(u32 rs, u32 rt) { return R(rs, rt, 0, 0, 27); }
constexpr u32 add(u32 rd, u32 rs, u32 rt) { return R(rs, rt, rd, 0, 32); }
constexpr u32 addu(u32 rd, u32 rs, u32 rt) { return R(rs, rt, rd, 0, 33); }
constexpr u32 sub(u32 rd, u32 rs, u32 rt) { return R(rs, rt, rd, 0, 34); }
constexpr u32 subu(u32 rd, u32 rs, u32 rt) { return R(rs, rt, rd, 0, 35); }
constexpr u32 and_(u32 rd, u32 rs, u32 rt) { return R(rs, rt, rd, 0, 36); }
constexpr u32 or_(u32 rd, u32 rs, u32 rt) { return R(rs, rt, rd, 0, 37); }
constexpr u32 xor_(u32 rd, u32 rs, u32 rt) { return R(rs, rt, rd, 0, 38); }
constexpr u32 nor(u32 rd, u32 rs, u32 rt) { return R(rs, rt, rd, 0, 39); }
constexpr u32 slt(u32 rd, u32 rs, u32 rt) { return R(rs, rt, rd, 0, 42); }
constexpr u32 sltu(u32 rd, u32 rs, u32 rt) { return R(rs, rt, rd, 0, 43); }
// The ten bits between rt and the function number, which may carry a trap code, stay 0 in the
// register traps.
constexpr u32 tge(u32 rs, u32 rt) { return R(rs, rt, 0, 0, 48); }
constexpr u32 tgeu(u32 rs, u32 rt) { return R(rs, rt, 0, 0, 49); }
constexpr u32 tlt(u32 rs, u32 rt) { return R(rs, rt, 0, 0, 50); }
constexpr u32 tltu(u32 rs, u32 rt) { return R(rs, rt, 0, 0, 51); }
constexpr u32 teq(u32 rs, u32 rt) { return R(rs, rt, 0, 0, 52); }
constexpr u32 tne(u32 rs, u32 rt) { return R(rs, rt, 0, 0, 54); }
// The zero word is also sll(0, 0, 0), a shift that writes register 0 and so changes nothing.
constexpr u32 nop() { return 0; }

// REGIMM
constexpr u32 regimm(u32 rt, u32 rs, int imm) { return I(1, rs, rt, imm); }
constexpr u32 bltz(u32 rs, int off) { return regimm(0, rs, off); }
constexpr u32 bgez(u32 rs, int off) { return regimm(1, rs, off); }
// The forms ending in l are the "likely" branches: their delay slot runs only when the branch is
// taken.
constexpr u32 bltzl(u32 rs, int off) { return regimm(2, rs, off); }
constexpr u32 bgezl(u32 rs, int off) { return regimm(3, rs, off); }
constexpr u32 tgei(u32 rs, int imm) { return regimm(8, rs, imm); }
// The immediate is sign-extended first and then compared as unsigned, so -1 stands for 0xFFFFFFFF.
constexpr u32 tgeiu(u32 rs, int imm) { return regimm(9, rs, imm); }
constexpr u32 tlti(u32 rs, int imm) { return regimm(10, rs, imm); }
constexpr u32 tltiu(u32 rs, int imm) { return regimm(11, rs, imm); }
constexpr u32 teqi(u32 rs, int imm) { return regimm(12, rs, imm); }
constexpr u32 tnei(u32 rs, int imm) { return regimm(14, rs, imm); }
// The linking branches write the return address to register 31 whether or not they are taken.
constexpr u32 bltzal(u32 rs, int off) { return regimm(16, rs, off); }
constexpr u32 bgezal(u32 rs, int off) { return regimm(17, rs, off); }
constexpr u32 bltzall(u32 rs, int off) { return regimm(18, rs, off); }
constexpr u32 bgezall(u32 rs, int off) { return regimm(19, rs, off); }

// Jumps take the byte address; only its bits 2-27 are encoded.
constexpr u32 j(u32 addr) { return J(2, addr >> 2); }
// jal(0x08000004) encodes index 0x02000001 and gives 0x0E000001. The return address, past the
// delay slot, goes to register 31.
constexpr u32 jal(u32 addr) { return J(3, addr >> 2); }

// Branches take the offset in instructions, as encoded.
constexpr u32 beq(u32 rs, u32 rt, int off) { return I(4, rs, rt, off); }
// The offset counts from the delay slot, not from the branch. With -10, a bne that is the tenth
// instruction of a loop goes back to the first.
constexpr u32 bne(u32 rs, u32 rt, int off) { return I(5, rs, rt, off); }
constexpr u32 blez(u32 rs, int off) { return I(6, rs, 0, off); }
constexpr u32 bgtz(u32 rs, int off) { return I(7, rs, 0, off); }
constexpr u32 beql(u32 rs, u32 rt, int off) { return I(20, rs, rt, off); }
constexpr u32 bnel(u32 rs, u32 rt, int off) { return I(21, rs, rt, off); }
constexpr u32 blezl(u32 rs, int off) { return I(22, rs, 0, off); }
constexpr u32 bgtzl(u32 rs, int off) { return I(23, rs, 0, off); }

// Immediate operations
constexpr u32 addi(u32 rt, u32 rs, int imm) { return I(8, rs, rt, imm); }
constexpr u32 addiu(u32 rt, u32 rs, int imm) { return I(9, rs, rt, imm); }
constexpr u32 slti(u32 rt, u32 rs, int imm) { return I(10, rs, rt, imm); }
constexpr u32 sltiu(u32 rt, u32 rs, int imm) { return I(11, rs, rt, imm); }
// The logical immediates are zero-extended by the processor, hence the unsigned parameter; the
// cast only suits I, whose mask keeps the same 16 bits.
constexpr u32 andi(u32 rt, u32 rs, u32 imm) { return I(12, rs, rt, static_cast<int>(imm)); }
constexpr u32 ori(u32 rt, u32 rs, u32 imm) { return I(13, rs, rt, static_cast<int>(imm)); }
constexpr u32 xori(u32 rt, u32 rs, u32 imm) { return I(14, rs, rt, static_cast<int>(imm)); }
// Sets the upper half and clears the lower. A following ori fills the low half unchanged, but
// addiu adds a signed value: lui 0x0A00 then addiu -1 leaves 0x09FFFFFF.
constexpr u32 lui(u32 rt, u32 imm) { return I(15, 0, rt, static_cast<int>(imm)); }

// Loads and stores: base register, offset in bytes.
constexpr u32 lb(u32 rt, int off, u32 base) { return I(32, base, rt, off); }
constexpr u32 lh(u32 rt, int off, u32 base) { return I(33, base, rt, off); }
// Pairs with lwr for an unaligned word: in little-endian order lwl takes the offset plus 3 and lwr
// the offset itself.
constexpr u32 lwl(u32 rt, int off, u32 base) { return I(34, base, rt, off); }
constexpr u32 lw(u32 rt, int off, u32 base) { return I(35, base, rt, off); }
constexpr u32 lbu(u32 rt, int off, u32 base) { return I(36, base, rt, off); }
constexpr u32 lhu(u32 rt, int off, u32 base) { return I(37, base, rt, off); }
constexpr u32 lwr(u32 rt, int off, u32 base) { return I(38, base, rt, off); }
constexpr u32 sb(u32 rt, int off, u32 base) { return I(40, base, rt, off); }
constexpr u32 sh(u32 rt, int off, u32 base) { return I(41, base, rt, off); }
constexpr u32 swl(u32 rt, int off, u32 base) { return I(42, base, rt, off); }
constexpr u32 sw(u32 rt, int off, u32 base) { return I(43, base, rt, off); }
constexpr u32 swr(u32 rt, int off, u32 base) { return I(46, base, rt, off); }
constexpr u32 lwc1(u32 ft, int off, u32 base) { return I(49, base, ft, off); }

// Floating-point coprocessor
constexpr u32 COP1(u32 fmt, u32 ft, u32 fs, u32 fd, u32 funct) {
    // The fields sit where R has rs, rt, rd and sa, under opcode 17. add_s(2, 2, 1) gives
    // 0x46011080.
    return 17u << 26 | (fmt & 31) << 21 | (ft & 31) << 16 | (fs & 31) << 11 | (fd & 31) << 6 |
           (funct & 63);
}
constexpr u32 mfc1(u32 rt, u32 fs) { return COP1(0, rt, fs, 0, 0); }
constexpr u32 cfc1(u32 rt, u32 fs) { return COP1(2, rt, fs, 0, 0); }
// The general register comes first in moves of both directions, so here the destination is the
// second argument: mtc1(10, 1) writes f1.
constexpr u32 mtc1(u32 rt, u32 fs) { return COP1(4, rt, fs, 0, 0); }
constexpr u32 ctc1(u32 rt, u32 fs) { return COP1(6, rt, fs, 0, 0); }
// Format 16 means single precision. One-operand instructions leave ft at 0.
constexpr u32 fop(u32 funct, u32 fd, u32 fs, u32 ft = 0) { return COP1(16, ft, fs, fd, funct); }
constexpr u32 add_s(u32 fd, u32 fs, u32 ft) { return fop(0x00, fd, fs, ft); }
constexpr u32 sub_s(u32 fd, u32 fs, u32 ft) { return fop(0x01, fd, fs, ft); }
constexpr u32 mul_s(u32 fd, u32 fs, u32 ft) { return fop(0x02, fd, fs, ft); }
constexpr u32 div_s(u32 fd, u32 fs, u32 ft) { return fop(0x03, fd, fs, ft); }
constexpr u32 sqrt_s(u32 fd, u32 fs) { return fop(0x04, fd, fs); }
constexpr u32 abs_s(u32 fd, u32 fs) { return fop(0x05, fd, fs); }
constexpr u32 mov_s(u32 fd, u32 fs) { return fop(0x06, fd, fs); }
constexpr u32 neg_s(u32 fd, u32 fs) { return fop(0x07, fd, fs); }
constexpr u32 round_w_s(u32 fd, u32 fs) { return fop(0x0C, fd, fs); }
constexpr u32 trunc_w_s(u32 fd, u32 fs) { return fop(0x0D, fd, fs); }
constexpr u32 ceil_w_s(u32 fd, u32 fs) { return fop(0x0E, fd, fs); }
constexpr u32 cvt_s_s(u32 fd, u32 fs) { return fop(0x20, fd, fs); }
// Compares: the cc field (bits 8-10) is left 0.
constexpr u32 c_un_s(u32 fs, u32 ft) { return fop(0x31, 0, fs, ft); }
constexpr u32 c_eq_s(u32 fs, u32 ft) { return fop(0x32, 0, fs, ft); }
constexpr u32 c_ueq_s(u32 fs, u32 ft) { return fop(0x33, 0, fs, ft); }
// 0x3C is 0x30 with the signalling and less bits, the same word as c_cond_s(12, fs, ft).
constexpr u32 c_lt_s(u32 fs, u32 ft) { return fop(0x3C, 0, fs, ft); }
constexpr u32 c_le_s(u32 fs, u32 ft) { return fop(0x3E, 0, fs, ft); }
// In sel, bit 0 chooses branching on true and bit 1 the likely form.
constexpr u32 bc1(u32 sel, int off) { return I(17, 8, sel, off); }
constexpr u32 bc1f(int off) { return bc1(0, off); }
constexpr u32 bc1t(int off) { return bc1(1, off); }
constexpr u32 bc1fl(int off) { return bc1(2, off); }
constexpr u32 bc1tl(int off) { return bc1(3, off); }
constexpr u32 swc1(u32 ft, int off, u32 base) { return I(57, base, ft, off); }
constexpr u32 floor_w_s(u32 fd, u32 fs) { return fop(0x0F, fd, fs); }
constexpr u32 cvt_w_s(u32 fd, u32 fs) { return fop(0x24, fd, fs); }
// Goes round fop because the source is a word, format 20, not a single.
constexpr u32 cvt_s_w(u32 fd, u32 fs) { return COP1(20, 0, fs, fd, 0x20); }
// C.cond.S by its four condition bits (unordered 1, equal 2, less 4, signalling 8).
constexpr u32 c_cond_s(u32 cond, u32 fs, u32 ft) { return fop(0x30 | (cond & 15), 0, fs, ft); }

// MIPS32r2
constexpr u32 ror(u32 rd, u32 rt, u32 sa) { return R(1, rt, rd, sa, 2); }
// The 1 in the sa field is all that separates this from srlv.
constexpr u32 rorv(u32 rd, u32 rt, u32 rs) { return R(rs, rt, rd, 1, 6); }
constexpr u32 movz(u32 rd, u32 rs, u32 rt) { return R(rs, rt, rd, 0, 10); }
constexpr u32 movn(u32 rd, u32 rs, u32 rt) { return R(rs, rt, rd, 0, 11); }
constexpr u32 sync_() { return R(0, 0, 0, 0, 15); }
constexpr u32 cache(u32 op, int off, u32 base) { return I(47, base, op, off); }
constexpr u32 SPECIAL3(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct) {
    return 31u << 26 | R(rs, rt, rd, sa, funct);
}
// The rd field holds the size less one, so size runs from 1 to 32; a 0 would wrap to 31 and read
// as 32.
constexpr u32 ext(u32 rt, u32 rs, u32 pos, u32 size) { return SPECIAL3(rs, rt, size - 1, pos, 0); }
constexpr u32 ins(u32 rt, u32 rs, u32 pos, u32 size) {
    // Here the rd field holds the highest bit written, not the size: pos 8 and size 5 encode 12
    // and 8.
    return SPECIAL3(rs, rt, pos + size - 1, pos, 4);
}
// Function 32 is shared; the sa field picks the operation, 2 for this one.
constexpr u32 wsbh(u32 rd, u32 rt) { return SPECIAL3(0, rt, rd, 2, 32); }
constexpr u32 seb(u32 rd, u32 rt) { return SPECIAL3(0, rt, rd, 16, 32); }
constexpr u32 seh(u32 rd, u32 rt) { return SPECIAL3(0, rt, rd, 24, 32); }

// The console CPU's own
constexpr u32 clz(u32 rd, u32 rs) { return R(rs, 0, rd, 0, 22); }
constexpr u32 clo(u32 rd, u32 rs) { return R(rs, 0, rd, 0, 23); }
// Encoded under SPECIAL, whereas standard MIPS32 puts madd under opcode 28.
constexpr u32 madd(u32 rs, u32 rt) { return R(rs, rt, 0, 0, 28); }
constexpr u32 maddu(u32 rs, u32 rt) { return R(rs, rt, 0, 0, 29); }
constexpr u32 max(u32 rd, u32 rs, u32 rt) { return R(rs, rt, rd, 0, 44); }
constexpr u32 min(u32 rd, u32 rs, u32 rt) { return R(rs, rt, rd, 0, 45); }
constexpr u32 msub(u32 rs, u32 rt) { return R(rs, rt, 0, 0, 46); }
constexpr u32 msubu(u32 rs, u32 rt) { return R(rs, rt, 0, 0, 47); }
constexpr u32 wsbw(u32 rd, u32 rt) { return SPECIAL3(0, rt, rd, 3, 32); }
constexpr u32 bitrev(u32 rd, u32 rt) { return SPECIAL3(0, rt, rd, 20, 32); }
constexpr u32 halt() { return 28u << 26; }
constexpr u32 mfic(u32 rt) { return 28u << 26 | R(0, rt, 0, 0, 36); }
constexpr u32 mtic(u32 rt) { return 28u << 26 | R(0, rt, 0, 0, 38); }

}  // namespace asm_
