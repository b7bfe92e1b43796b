// The host calling convention the translated code follows where it calls into C++
// and where C++ enters it: System V on Linux, the Microsoft x64 convention on
// Windows. Everything else in the emitted code is the same on both.
#pragma once

#include <xbyak/xbyak.h>  // included first by the translator, with its settings

namespace abi {

#ifdef _WIN32
// The first two integer arguments.
inline const Xbyak::Reg32 kArg0 = Xbyak::util::ecx, kArg1 = Xbyak::util::edx;
inline const Xbyak::Reg64 kArg0Wide = Xbyak::util::rcx;
// What a callee must keep, and so what the way into translated code saves: rdi and
// rsi too, which the emitted code uses freely.
inline const Xbyak::Reg64 kSaved[] = {Xbyak::util::rbx, Xbyak::util::rbp, Xbyak::util::rdi,
                                      Xbyak::util::rsi, Xbyak::util::r12, Xbyak::util::r13,
                                      Xbyak::util::r14, Xbyak::util::r15};
// The callee's home for its four register arguments, reserved by every caller just
// below the return address.
constexpr int kShadowBytes = 32;
// xmm6 to xmm15 are the callee's to keep as well: the way in saves them, whichever the
// emitted code uses.
constexpr int kSavedXmm = 10;
#else
inline const Xbyak::Reg32 kArg0 = Xbyak::util::edi, kArg1 = Xbyak::util::esi;
inline const Xbyak::Reg64 kArg0Wide = Xbyak::util::rdi;
inline const Xbyak::Reg64 kSaved[] = {Xbyak::util::rbx, Xbyak::util::rbp, Xbyak::util::r12,
                                      Xbyak::util::r13, Xbyak::util::r14, Xbyak::util::r15};
constexpr int kShadowBytes = 0;
constexpr int kSavedXmm = 0;
#endif

constexpr int kSavedCount = sizeof kSaved / sizeof kSaved[0];
// What the way in subtracts from rsp after its pushes: room for the saved xmm
// registers at rsp, and 16-byte alignment in translated code (the call that entered
// pushed 8 bytes onto an aligned stack).
constexpr int kEntryFrame = 16 * kSavedXmm + ((kSavedCount % 2 == 0) ? 8 : 0);

}  // namespace abi
