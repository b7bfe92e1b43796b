/* A small stack machine: a generated program of pushes, arithmetic, loads and
 * stores into its own memory and conditional jumps, run by a switch per opcode. */
#include "kernel.h"

enum { PUSH, ADD, SUB, XOR, SHL, DUP, SWAP, LOAD, STORE, JNZ, DEC, MIX, HALT, OPS };

#define CODE 256
#define MEM 64
static unsigned char code[CODE];
static unsigned memory[MEM];

/* A loop of BODY generated instructions, run COUNT times through a counter kept
 * at memory[0]. */
static int generate(unsigned *x, int count) {
    int n = 0;
    code[n++] = PUSH;
    code[n++] = (unsigned char)count;
    code[n++] = STORE;
    code[n++] = 0;
    const int top = n;
    for (int i = 0; i < 40; ++i) {
        const unsigned r = lcg(x) >> 8;
        const unsigned op = r % 9;
        switch (op) {
            case 0: code[n++] = PUSH; code[n++] = (unsigned char)(r >> 8); break;
            case 1: code[n++] = PUSH; code[n++] = (unsigned char)(r >> 12); code[n++] = ADD; break;
            case 2: code[n++] = DUP; code[n++] = XOR; code[n++] = PUSH; code[n++] = 3; code[n++] = SHL; break;
            case 3: code[n++] = LOAD; code[n++] = (unsigned char)(1 + (r >> 8) % (MEM - 1)); code[n++] = MIX; break;
            case 4: code[n++] = DUP; code[n++] = STORE; code[n++] = (unsigned char)(1 + (r >> 8) % (MEM - 1)); break;
            case 5: code[n++] = PUSH; code[n++] = (unsigned char)r; code[n++] = SUB; break;
            case 6: code[n++] = DUP; code[n++] = SWAP; code[n++] = XOR; break;
            default: code[n++] = PUSH; code[n++] = (unsigned char)(r >> 4); code[n++] = MIX; break;
        }
    }
    code[n++] = LOAD;
    code[n++] = 0;
    code[n++] = DEC;
    code[n++] = DUP;
    code[n++] = STORE;
    code[n++] = 0;
    code[n++] = JNZ;
    code[n++] = (unsigned char)top;
    code[n++] = HALT;
    return n;
}

static unsigned run(void) {
    unsigned stack[64];
    int sp = 0, pc = 0;
    stack[sp++] = 0x12345678u;
    stack[sp++] = 0x9ABCDEF0u;
    for (;;) {
        const unsigned op = code[pc++];
        switch (op) {
            case PUSH: stack[sp++] = code[pc++]; break;
            case ADD: --sp; stack[sp - 1] += stack[sp]; break;
            case SUB: --sp; stack[sp - 1] -= stack[sp]; break;
            case XOR: --sp; stack[sp - 1] ^= stack[sp]; break;
            case SHL: --sp; stack[sp - 1] <<= stack[sp] & 31; break;
            case DUP: stack[sp] = stack[sp - 1]; ++sp; break;
            case SWAP: { const unsigned t = stack[sp - 1]; stack[sp - 1] = stack[sp - 2]; stack[sp - 2] = t; break; }
            case LOAD: stack[sp++] = memory[code[pc++]]; break;
            case STORE: memory[code[pc++]] = stack[--sp]; break;
            case JNZ: { const unsigned to = code[pc++]; if (stack[--sp]) pc = (int)to; break; }
            case DEC: stack[sp - 1] -= 1; break;
            case MIX: --sp; stack[sp - 1] = rotl(stack[sp - 1], 7) ^ (stack[sp] * 0x9E3779B1u); break;
            default: return stack[sp - 1] ^ (unsigned)sp;
        }
        /* Keeps the generated program inside its stack, two values deep at least;
         * a full stack keeps its top. */
        if (sp > 60) {
            stack[1] = stack[sp - 1];
            sp = 2;
        }
        if (sp < 2) sp = 2;
    }
}

unsigned kernel(unsigned size) {
    unsigned x = 2024, acc = 0;
    for (int i = 0; i < MEM; ++i) memory[i] = lcg(&x);
    for (unsigned round = 0; round < size; ++round) {
        generate(&x, 50);
        acc = rotl(acc, 3) ^ run();
    }
    /* Everything the programs stored counts too. */
    for (int i = 0; i < MEM; ++i) acc = rotl(acc, 5) ^ (memory[i] + (unsigned)i);
    return acc;
}
