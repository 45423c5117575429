#!/usr/bin/env python3
"""Builds the x86 encoding corpus with the host toolchain.

For each code size (16, 32, 64) it writes into OUTDIR:
  corpusNN.s    the assembly source (Intel syntax)
  corpusNN.bin  the flat machine code (as + objcopy)
  corpusNN.lst  objdump's reading of it: -D -b binary -M intel with -m i8086,
                i386 or i386:x86-64 (there -M intel,intel64) and
                --insn-width=16 (one line each)
  corpusNN.att.lst  the same in AT&T syntax
  sweepNN.bin / sweepNN.lst  raw opcode sweep (every one-byte, 0F xx,
                0F 38 xx and 0F 3A xx opcode with a few ModRM forms, the SSE
                prefixes, 67 and in 64-bit code REX)

Any decoder can be checked against the .lst files: the address column gives
the instruction boundaries and the byte column its length. The build runs
this script as the CMake target kv_disasm_corpus, writing into
<build dir>/disasm_corpus (see tests/disasm/tests.cmake).
Usage: make_corpus.py OUTDIR [AS OBJCOPY OBJDUMP]
"""
import os
import subprocess
import sys

MODES = {16: ("--32", ".code16", "i8086"), 32: ("--32", ".code32", "i386"),
         64: ("--64", ".code64", "i386:x86-64")}


def regs(bits):
    if bits == 64:
        return ["rax", "rcx", "rbx", "rsp", "rbp", "rsi", "r8", "r13", "r15"]
    return ["eax", "ecx", "ebx", "esp", "ebp", "esi", "edi"]


def mems(bits, size):
    """Memory operands covering every addressing form of the mode."""
    p = f"{size} ptr " if size else ""
    if bits == 16:
        forms = ["[bx+si]", "[bx+di]", "[bp+si]", "[bp+di]", "[si]", "[di]", "[0x1234]", "[bx]",
                 "[bx+si+0x12]", "[bp+di-0x12]", "[si+0x1234]", "[bp+2]", "[bp]", "[di-0x7ff0]",
                 "es:[bx]", "cs:[bp+si+4]", "ss:[si]", "fs:[di+2]", "gs:[0x10]"]
        forms += ["[eax]", "[esp]", "[ebp+8]", "[eax+ecx*4+0x10]"]  # 67 prefix
    elif bits == 32:
        forms = ["[eax]", "[ecx+0x10]", "[edx-0x10]", "[ebx+0x12345678]", "[esp]", "[esp+8]",
                 "[esp-0x100]", "[ebp]", "[ebp+8]", "[ebp-0x1000]", "[esi]", "[edi+0x7f]",
                 "[0x12345678]", "[eax+ecx]", "[eax+ecx*2]", "[eax+ecx*4+0x10]",
                 "[ebp+esi*8-4]", "[ecx*4]", "[ecx*8+0x1000]", "[esp+ebp*2]",
                 "[eax+eax*1+0x7f]", "es:[eax]", "cs:[ebx]", "ss:[ecx]", "ds:[esp]",
                 "fs:[0x30]", "gs:[eax+8]", "[bx+si]", "[bp+6]", "[0x1234]"]
    else:
        forms = ["[rax]", "[rcx+0x10]", "[rdx-0x10]", "[rbx+0x12345678]", "[rsp]", "[rsp+8]",
                 "[rbp]", "[rbp-8]", "[r8]", "[r12]", "[r12+8]", "[r13]", "[r13+0x20]",
                 "[r15-0x80]", "[rip+0x1234]", "[rip-0x10]", "[rax+rcx]", "[rax+rcx*4+0x10]",
                 "[rbp+r9*8-4]", "[r12+r13*2]", "[rsp+r12*1]", "[rcx*4]", "[r14*8+0x1000]",
                 "[0x12345678]", "fs:[0x28]", "gs:[rax+8]", "es:[rax]", "[eax]",
                 "[r8d+0x10]", "[esp+eax*2]", "[eip+0x40]"]
    return [p + f for f in forms]


def gprs(bits):
    r = {8: ["al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"],
         16: ["ax", "cx", "dx", "bx", "sp", "bp", "si", "di"],
         32: ["eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"]}
    if bits == 64:
        r[8] = ["al", "cl", "dl", "bl", "spl", "bpl", "sil", "dil", "r8b", "r12b", "r15b"]
        r[16] = r[16] + ["r8w", "r11w", "r15w"]
        r[32] = r[32] + ["r8d", "r12d", "r15d"]
        r[64] = ["rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi", "r8", "r9", "r12",
                 "r13", "r15"]
    return r


SIZE = {8: "byte", 16: "word", 32: "dword", 64: "qword"}


def integer(bits):
    out = []
    R = gprs(bits)
    sizes = [8, 16, 32] + ([64] if bits == 64 else [])
    m1 = mems(bits, None)
    alu = ["add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"]
    for s in sizes:
        r = R[s]
        mem = f"{SIZE[s]} ptr " + ("[bx+si+4]" if bits == 16 else "[eax+4]" if bits == 32
                                   else "[rax+4]")
        acc = r[0]
        for op in alu + ["test", "mov", "xchg"]:
            out += [f"{op} {r[1]}, {r[2]}", f"{op} {mem}, {r[3]}"]
            if op not in ("test", "xchg"):
                out += [f"{op} {r[3]}, {mem}"]
        for op in alu + ["test", "mov"]:
            out += [f"{op} {acc}, 0x12", f"{op} {r[1]}, 0x7f", f"{op} {mem}, 0x12"]
            if s > 8:
                out += [f"{op} {r[2]}, 0x1234", f"{op} {mem}, -2", f"{op} {acc}, 0x1234"]
        for op in ["inc", "dec", "neg", "not", "mul", "imul", "div", "idiv"]:
            out += [f"{op} {r[1]}", f"{op} {mem}"]
        for op in ["rol", "ror", "rcl", "rcr", "shl", "shr", "sar"]:
            out += [f"{op} {r[2]}, 1", f"{op} {r[2]}, cl", f"{op} {mem}, 5", f"{op} {mem}, cl"]
        out += [f"xadd {mem}, {r[1]}", f"cmpxchg {mem}, {r[2]}", f"xchg {r[1]}, {r[2]}"]
        if s > 8:
            out += [f"imul {r[1]}, {r[2]}", f"imul {r[1]}, {mem}", f"imul {r[1]}, {r[2]}, 5",
                    f"imul {r[1]}, {mem}, 0x1234", f"bsf {r[1]}, {r[2]}", f"bsr {r[1]}, {mem}",
                    f"shld {r[1]}, {r[2]}, 3", f"shrd {mem}, {r[2]}, cl",
                    f"cmovz {r[1]}, {r[2]}", f"cmovg {r[1]}, {mem}", f"cmovb {r[1]}, {r[2]}",
                    f"cmovnbe {r[1]}, {mem}", f"lea {r[1]}, {m1[3]}", f"popcnt {r[1]}, {mem}",
                    f"lar {r[1]}, {R[16][2]}", f"lsl {r[1]}, word ptr {m1[0]}",
                    f"movsx {r[1]}, {R[8][2]}", f"movzx {r[1]}, byte ptr {m1[1]}",
                    f"cmove {r[2]}, {r[3]}", f"cmovl {r[2]}, {r[3]}", f"cmovp {r[2]}, {r[3]}"]
            for op in ["bt", "bts", "btr", "btc"]:
                out += [f"{op} {r[1]}, {r[2]}", f"{op} {mem}, {r[2]}", f"{op} {r[1]}, 7",
                        f"{op} {mem}, 3"]
            if s > 16:
                out += [f"movsx {r[1]}, word ptr {m1[2]}", f"movzx {r[1]}, {R[16][3]}",
                        f"bswap {r[1]}", f"movbe {r[1]}, {mem}", f"movbe {mem}, {r[1]}",
                        f"crc32 {R[32][1]}, {r[2]}" if s == 32 else f"crc32 rax, {r[2]}",
                        f"crc32 {R[32][1]}, byte ptr {m1[0]}"]
            out += [f"push {r[1]}" if s != 32 or bits != 64 else "nop",
                    f"pop {r[2]}" if s != 32 or bits != 64 else "nop"]
    for m in m1:
        out += [f"mov eax, dword ptr {m}" if "[" in m else "nop", f"mov {m}, cl",
                f"lea ecx, {m}", f"inc word ptr {m}", f"add dword ptr {m}, 0x12345678"]
    for i in range(len(R[8])):
        out += [f"mov {R[8][i]}, 0x12", f"mov {R[8][i]}, {R[8][(i + 3) % len(R[8])]}"]
    for r in R[16] + R[32] + R.get(64, []):
        out += [f"mov {r}, 0x1234", f"inc {r}", f"xchg {R[16][0] if r in R[16] else R[32][0] if r in R[32] else 'rax'}, {r}"]
    if bits == 64:
        out += ["movabs rax, 0x123456789abcdef0", "movabs r9, 0x8000000000000000",
                "movabs al, [0x1122334455667788]", "movabs [0x1122334455667788], eax",
                "movabs rax, [0x1122334455667788]", "movsxd rax, ecx", "movsxd r8, dword ptr [rax]",
                "push 0x12345678", "push -1", "push fs", "pop gs", "pushfq", "popfq", "iretq",
                "cdqe", "cqo", "swapgs", "rdtscp", "syscall", "sysretq",
                "jrcxz 1f", "1: jecxz 2f", "2: push qword ptr [rax]", "pop qword ptr [rip+8]",
                "call qword ptr [rax]", "jmp qword ptr [r12+8]", "call rax", "jmp r11",
                "cmpxchg16b [rax]", "mov cr8, rax", "mov rax, cr3", "mov rax, dr7",
                "rdfsbase rax", "wrgsbase ecx", "lfs eax, [rbx]", "lss eax, [rcx]",
                "movnti [rax], rcx", "mov rax, qword ptr fs:0x28", "movzx rax, word ptr [rax]",
                "movsx r9, r10w", "movsx rax, byte ptr [rsi]", "mov [rsp+r12*8+0x7f], r15b",
                "test r9b, 0x80", "imul r10, r11, -1", "shl r12, 7", "sar qword ptr [rax], cl",
                "xchg r8, rax", "xchg r8d, eax", "lock add qword ptr [rdx], 1",
                "lock cmpxchg [rcx], r9"]
    else:
        out += ["push es", "push cs", "push ss", "push ds", "pop es", "pop ss", "pop ds",
                "push fs", "pop gs", "pusha", "popa", "pushad" if bits == 32 else "pushaw",
                "daa", "das", "aaa", "aas", "aam", "aad", "aam 16", "into",
                "bound eax, [ecx]" if bits == 32 else "bound ax, [bx]", "arpl ax, bx",
                "arpl [bx], cx" if bits == 16 else "arpl [eax], cx",
                "les ax, [bx]" if bits == 16 else "les eax, [ebx]",
                "lds si, [bx+4]" if bits == 16 else "lds esi, [ecx+4]",
                "lss esp, [eax]", "lfs ax, [bx]", "lgs edi, [esi]",
                "jmp far ptr 0x1234:0x5678", "call far ptr 0x10:0x2000",
                "call fword ptr [eax]" if bits == 32 else "call dword ptr [bx]",
                "jmp fword ptr [ebx]" if bits == 32 else "jmp dword ptr [si]",
                "pushfd", "popfd", "pushf", "popf", "cwde", "cdq", "cbw", "cwd",
                "jcxz 1f", "1: jecxz 2f", "2: mov cr0, eax", "mov eax, cr2", "mov dr3, ecx",
                "mov eax, dr6", "sysenter", "sysexit", "salc" if False else "nop",
                "iret", "iretd", "inc ax", "dec edi", "inc esi", "dec cx",
                "push 0x1234", "push -3", "push word ptr [bx+si]" if bits == 16 else "push dword ptr [eax]",
                "pop dword ptr [eax]", "call eax", "jmp ecx", "call word ptr [bx]" if bits == 16 else "call dword ptr [ebx]",
                "jmp dword ptr [eax*4+0x1000]", "cmpxchg8b [eax]", "lock inc dword ptr [eax]",
                "lock xadd [ecx], eax", "movnti [eax], ecx"]
    out += ["mov ax, es", "mov es, ax", "mov word ptr [eax], ds" if bits != 16 else "mov word ptr [bx], ds",
            "mov ss, word ptr [eax]" if bits != 16 else "mov ss, word ptr [bp]", "mov fs, ax",
            "mov gs, cx", "mov ax, cs"]
    out += ["nop", "hlt", "cmc", "clc", "stc", "cli", "sti", "cld", "std", "sahf", "lahf",
            "int3", "int 0x80", "int1", "ret", "ret 8", "retf", "retf 0x10", "leave",
            "enter 0x10, 0", "enter 0x100, 3", "xlatb", "fwait", "cpuid", "rdtsc", "rdmsr",
            "wrmsr", "rdpmc", "invd", "wbinvd", "clts", "ud2", "rsm", "getsec", "emms",
            "lfence", "mfence", "sfence", "pause", "monitor", "mwait", "xgetbv", "xsetbv",
            "vmcall", "vmlaunch", "vmresume", "vmxoff",
            "in al, 0x60", "in ax, 0x60", "in eax, 0x60", "out 0x80, al", "out 0x80, ax",
            "out 0x80, eax", "in al, dx", "in ax, dx", "in eax, dx", "out dx, al", "out dx, ax",
            "out dx, eax", "insb", "insw", "insd", "outsb", "outsw", "outsd",
            "movsb", "movsw", "movsd", "cmpsb", "cmpsw", "cmpsd", "stosb", "stosw", "stosd",
            "lodsb", "lodsw", "lodsd", "scasb", "scasw", "scasd", "rep movsb", "rep stosd",
            "repe cmpsb", "repne scasb", "rep lodsw", "fs lodsd",
            "lock or byte ptr [" + ("bx" if bits == 16 else "eax" if bits == 32 else "rax") + "], 1",
            "sldt ax", "str ax", "lldt ax", "ltr ax", "verr ax", "verw ax",
            "sldt word ptr [eax]", "verw word ptr [ebx]", "sgdt [eax]", "sidt [ecx]",
            "lgdt [edx]", "lidt [ebx]", "smsw ax", "smsw word ptr [eax]", "lmsw ax",
            "invlpg [eax]", "clflush [eax]", "prefetchnta [eax]", "prefetcht0 [ecx]",
            "prefetcht1 [edx]", "prefetcht2 [ebx]", "prefetch [eax]",
            "nop dword ptr [eax]", "nop word ptr [eax+eax*1+0]",
            "fxsave [eax]", "fxrstor [ecx]", "ldmxcsr [eax]", "stmxcsr [ebx]", "xsave [eax]",
            "xrstor [ecx]", "xsaveopt [edx]", "vmptrld [eax]", "vmptrst [eax]", "vmclear [ecx]",
            "vmxon [edx]"]
    if bits != 64:
        out += ["es movsb"]
    if bits == 64:
        out = [o.replace("[eax]", "[rax]").replace("[ecx]", "[rcx]").replace("[edx]", "[rdx]")
               .replace("[ebx]", "[rbx]") for o in out]
        out += ["vmread rax, rcx", "vmwrite rcx, qword ptr [rax]", "invept rax, [rcx]",
                "invvpid rdx, [rbx]"]
    else:
        out += ["vmread eax, ecx", "vmwrite ecx, dword ptr [eax]", "invept eax, [ecx]"]
    for cc in ["o", "no", "b", "nb", "z", "nz", "be", "a", "s", "ns", "p", "np", "l", "ge",
               "le", "g"]:
        out += [f"j{cc} 3f", f"set{cc} cl", f"set{cc} byte ptr {m1[1]}"]
    out += ["3: jmp 3b", "jmp 4f", ".fill 200, 1, 0x90", "4: call 4b", "loop 4b", "loope 4b",
            "loopne 4b", "jz 4b", "jmp 4b", "call 5f", "5: nop"]
    return out


def x87(bits):
    m = "[bx+si]" if bits == 16 else "[eax+4]" if bits == 32 else "[rax+4]"
    out = []
    for op in ["fadd", "fmul", "fcom", "fcomp", "fsub", "fsubr", "fdiv", "fdivr"]:
        out += [f"{op} dword ptr {m}", f"{op} qword ptr {m}", f"{op} st(3)" if op in ("fcom", "fcomp") else f"{op} st, st(3)"]
        if op not in ("fcom", "fcomp"):
            out += [f"{op} st(2), st", f"{op}p st(4), st"]
    for op in ["fiadd", "fimul", "ficom", "ficomp", "fisub", "fisubr", "fidiv", "fidivr"]:
        out += [f"{op} dword ptr {m}", f"{op} word ptr {m}"]
    out += [f"fld dword ptr {m}", f"fld qword ptr {m}", f"fld tbyte ptr {m}", "fld st(5)",
            f"fst dword ptr {m}", f"fst qword ptr {m}", "fst st(2)", f"fstp dword ptr {m}",
            f"fstp qword ptr {m}", f"fstp tbyte ptr {m}", "fstp st(1)",
            f"fild word ptr {m}", f"fild dword ptr {m}", f"fild qword ptr {m}",
            f"fist word ptr {m}", f"fist dword ptr {m}", f"fistp word ptr {m}",
            f"fistp dword ptr {m}", f"fistp qword ptr {m}", f"fisttp word ptr {m}",
            f"fisttp dword ptr {m}", f"fisttp qword ptr {m}", f"fbld tbyte ptr {m}",
            f"fbstp tbyte ptr {m}", f"fldcw word ptr {m}", f"fnstcw word ptr {m}",
            f"fnstsw word ptr {m}", f"fldenv [{m[1:-1]}]", f"fnstenv [{m[1:-1]}]",
            f"frstor [{m[1:-1]}]", f"fnsave [{m[1:-1]}]", "fnstsw ax", "fxch st(1)", "fxch st(7)",
            "fnop", "fchs", "fabs", "ftst", "fxam", "fld1", "fldl2t", "fldl2e", "fldpi",
            "fldlg2", "fldln2", "fldz", "f2xm1", "fyl2x", "fptan", "fpatan", "fxtract",
            "fprem1", "fdecstp", "fincstp", "fprem", "fyl2xp1", "fsqrt", "fsincos", "frndint",
            "fscale", "fsin", "fcos", "fucompp", "fcompp", "fnclex", "fninit", "ffree st(2)",
            "fucom st(3)", "fucomp st(4)", "fucomi st, st(1)", "fcomi st, st(2)",
            "fucomip st, st(3)", "fcomip st, st(4)", "fcmovb st, st(1)", "fcmove st, st(2)",
            "fcmovbe st, st(3)", "fcmovu st, st(4)", "fcmovnb st, st(5)", "fcmovne st, st(6)",
            "fcmovnbe st, st(7)", "fcmovnu st, st(1)", "fwait", "nop", "ffreep st(1)"]
    return out


def simd(bits):
    m = "[bx+si+8]" if bits == 16 else "[eax+8]" if bits == 32 else "[rax+8]"
    x = ["xmm0", "xmm1", "xmm7"] + (["xmm8", "xmm15"] if bits == 64 else [])
    out = []
    pfp = ["add", "mul", "sub", "min", "div", "max", "sqrt"]
    for op in pfp:
        for suf in ["ps", "pd", "ss", "sd"]:
            sz = {"ps": "xmmword", "pd": "xmmword", "ss": "dword", "sd": "qword"}[suf]
            out += [f"{op}{suf} {x[0]}, {x[-1]}", f"{op}{suf} {x[1]}, {sz} ptr {m}"]
    for op in ["andps", "andpd", "andnps", "andnpd", "orps", "orpd", "xorps", "xorpd",
               "unpcklps", "unpcklpd", "unpckhps", "unpckhpd", "haddps", "haddpd", "hsubps",
               "hsubpd", "addsubps", "addsubpd", "rsqrtps", "rcpps", "cvtdq2ps", "cvtps2dq",
               "cvttps2dq", "movaps", "movapd", "movups", "movupd", "movdqa", "movdqu",
               "movsldup", "movshdup"]:
        out += [f"{op} {x[0]}, {x[-1]}", f"{op} {x[1]}, xmmword ptr {m}"]
    for op in ["movaps", "movapd", "movups", "movupd", "movdqa", "movdqu", "movntps",
               "movntpd", "movntdq"]:
        out += [f"{op} xmmword ptr {m}, {x[-1]}"]
    out += [f"movss {x[0]}, {x[1]}", f"movss {x[0]}, dword ptr {m}", f"movss dword ptr {m}, {x[1]}",
            f"movsd {x[0]}, {x[1]}", f"movsd {x[0]}, qword ptr {m}", f"movsd qword ptr {m}, {x[1]}",
            f"rsqrtss {x[0]}, {x[1]}", f"rcpss {x[0]}, dword ptr {m}",
            f"movhlps {x[0]}, {x[1]}", f"movlhps {x[0]}, {x[-1]}", f"movlps {x[0]}, qword ptr {m}",
            f"movlps qword ptr {m}, {x[0]}", f"movhps {x[0]}, qword ptr {m}",
            f"movhps qword ptr {m}, {x[1]}", f"movlpd {x[0]}, qword ptr {m}",
            f"movlpd qword ptr {m}, {x[1]}", f"movhpd {x[0]}, qword ptr {m}",
            f"movhpd qword ptr {m}, {x[1]}", f"movddup {x[0]}, {x[1]}",
            f"ucomiss {x[0]}, {x[1]}", f"ucomisd {x[0]}, qword ptr {m}", f"comiss {x[0]}, {x[1]}",
            f"comisd {x[0]}, {x[1]}", f"cvtps2pd {x[0]}, {x[1]}", f"cvtpd2ps {x[0]}, {x[1]}",
            f"cvtss2sd {x[0]}, {x[1]}", f"cvtsd2ss {x[0]}, {x[1]}", f"cvtsi2ss {x[0]}, eax",
            f"cvtsi2sd {x[0]}, dword ptr {m}", f"cvttss2si eax, {x[1]}", f"cvtsd2si ecx, {x[1]}",
            f"cvtss2si edx, dword ptr {m}", f"cvttsd2si ebx, qword ptr {m}",
            f"cvtpi2ps {x[0]}, mm1", f"cvtpi2pd {x[0]}, mm2", f"cvtps2pi mm0, {x[1]}",
            f"cvttps2pi mm1, {x[1]}", f"cvtpd2pi mm2, {x[0]}", f"cvttpd2pi mm3, {x[0]}",
            f"cvttpd2dq {x[0]}, {x[1]}", f"cvtpd2dq {x[0]}, {x[1]}", f"cvtdq2pd {x[0]}, {x[1]}",
            f"movmskps eax, {x[1]}", f"movmskpd ecx, {x[0]}", f"pmovmskb eax, {x[1]}",
            "pmovmskb eax, mm1", f"maskmovdqu {x[0]}, {x[1]}", "maskmovq mm0, mm1",
            f"lddqu {x[0]}, xmmword ptr {m}", f"movntdqa {x[0]}, xmmword ptr {m}",
            f"movnti dword ptr {m}, ecx", f"movntq qword ptr {m}, mm3",
            f"cmpps {x[0]}, {x[1]}, 0", f"cmppd {x[0]}, {x[1]}, 5", f"cmpss {x[0]}, {x[1]}, 7",
            f"cmpsd {x[0]}, qword ptr {m}, 1", f"cmpps {x[0]}, {x[1]}, 0x1f",
            f"shufps {x[0]}, {x[1]}, 0x1b", f"shufpd {x[0]}, {x[1]}, 1",
            f"pshufd {x[0]}, {x[1]}, 0x1b", f"pshufhw {x[0]}, {x[1]}, 0x1b",
            f"pshuflw {x[0]}, xmmword ptr {m}, 0x1b", "pshufw mm0, mm1, 0x1b",
            f"movd {x[0]}, eax", f"movd eax, {x[1]}", f"movd {x[0]}, dword ptr {m}",
            "movd mm0, eax", "movd ecx, mm1", f"movq {x[0]}, {x[1]}", f"movq {x[0]}, qword ptr {m}",
            f"movq qword ptr {m}, {x[0]}", "movq mm0, mm1", f"movq mm0, qword ptr {m}",
            f"movq qword ptr {m}, mm2", f"movq2dq {x[0]}, mm1", f"movdq2q mm1, {x[0]}",
            f"pextrw eax, {x[1]}, 3", "pextrw ecx, mm1, 2", f"pinsrw {x[0]}, word ptr {m}, 3",
            f"psrlw {x[0]}, 3", f"psraw {x[0]}, 3", f"psllw {x[0]}, 3", f"psrld {x[0]}, 3",
            f"psrad {x[0]}, 3", f"pslld {x[0]}, 3", f"psrlq {x[0]}, 3", f"psllq {x[0]}, 3",
            f"psrldq {x[0]}, 3", f"pslldq {x[0]}, 3", "psrlw mm0, 1", "psraw mm1, 2",
            "psllw mm2, 3", "psrld mm3, 4", "psrad mm4, 5", "pslld mm5, 6", "psrlq mm6, 7",
            "psllq mm7, 8", "femms", "emms"]
    ints = ["punpcklbw", "punpcklwd", "punpckldq", "packsswb", "pcmpgtb", "pcmpgtw", "pcmpgtd",
            "packuswb", "punpckhbw", "punpckhwd", "punpckhdq", "packssdw", "pcmpeqb", "pcmpeqw",
            "pcmpeqd", "psrlw", "psrld", "psrlq", "paddq", "pmullw", "psubusb", "psubusw",
            "pminub", "pand", "paddusb", "paddusw", "pmaxub", "pandn", "pavgb", "psraw", "psrad",
            "pavgw", "pmulhuw", "pmulhw", "psubsb", "psubsw", "pminsw", "por", "paddsb",
            "paddsw", "pmaxsw", "pxor", "psllw", "pslld", "psllq", "pmuludq", "pmaddwd",
            "psadbw", "psubb", "psubw", "psubd", "psubq", "paddb", "paddw", "paddd",
            "pshufb", "phaddw", "phaddd", "phaddsw", "pmaddubsw", "phsubw", "phsubd", "phsubsw",
            "psignb", "psignw", "psignd", "pmulhrsw", "pabsb", "pabsw", "pabsd"]
    for op in ints:
        msz = "dword" if op in ("punpcklbw", "punpcklwd", "punpckldq") else "qword"
        out += [f"{op} mm0, mm7", f"{op} mm1, {msz} ptr {m}", f"{op} {x[0]}, {x[-1]}",
                f"{op} {x[1]}, xmmword ptr {m}"]
    out += [f"punpcklqdq {x[0]}, {x[1]}", f"punpckhqdq {x[0]}, xmmword ptr {m}",
            f"palignr {x[0]}, {x[1]}, 3", "palignr mm0, mm1, 4"]
    sse4 = ["pblendvb", "blendvps", "blendvpd", "ptest", "pmuldq", "pcmpeqq", "packusdw",
            "pcmpgtq", "pminsb", "pminsd", "pminuw", "pminud", "pmaxsb", "pmaxsd", "pmaxuw",
            "pmaxud", "pmulld", "phminposuw", "aesimc", "aesenc", "aesenclast", "aesdec",
            "aesdeclast"]
    for op in sse4:
        extra = ", xmm0" if op in ("pblendvb", "blendvps", "blendvpd") else ""
        out += [f"{op} {x[1]}, {x[-1]}{extra}", f"{op} {x[1]}, xmmword ptr {m}{extra}"]
    for op, sz in [("pmovsxbw", "qword"), ("pmovsxbd", "dword"), ("pmovsxbq", "word"),
                   ("pmovsxwd", "qword"), ("pmovsxwq", "dword"), ("pmovsxdq", "qword"),
                   ("pmovzxbw", "qword"), ("pmovzxbd", "dword"), ("pmovzxbq", "word"),
                   ("pmovzxwd", "qword"), ("pmovzxwq", "dword"), ("pmovzxdq", "qword")]:
        out += [f"{op} {x[0]}, {x[1]}", f"{op} {x[0]}, {sz} ptr {m}"]
    for op in ["roundps", "roundpd", "blendps", "blendpd", "pblendw", "dpps", "dppd",
               "mpsadbw", "pclmulqdq", "pcmpestrm", "pcmpestri", "pcmpistrm", "pcmpistri",
               "aeskeygenassist"]:
        out += [f"{op} {x[0]}, {x[-1]}, 5", f"{op} {x[1]}, xmmword ptr {m}, 0x10"]
    out += [f"roundss {x[0]}, {x[1]}, 1", f"roundsd {x[0]}, qword ptr {m}, 2",
            f"pextrb eax, {x[1]}, 3", f"pextrb byte ptr {m}, {x[1]}, 3",
            f"pextrd ecx, {x[1]}, 2", f"pextrd dword ptr {m}, {x[0]}, 1",
            f"extractps edx, {x[1]}, 1", f"pinsrd {x[0]}, eax, 1",
            f"pinsrd {x[0]}, dword ptr {m}, 2", f"insertps {x[0]}, {x[1]}, 0x10",
            f"insertps {x[0]}, dword ptr {m}, 0x20", f"pextrw word ptr {m}, {x[0]}, 5"]
    for op in ["pi2fw", "pi2fd", "pf2iw", "pf2id", "pfnacc", "pfpnacc", "pfcmpge", "pfmin",
               "pfrcp", "pfrsqrt", "pfsub", "pfadd", "pfcmpgt", "pfmax", "pfrcpit1", "pfrsqit1",
               "pfsubr", "pfacc", "pfcmpeq", "pfmul", "pfrcpit2", "pmulhrw", "pswapd"]:
        out += [f"{op} mm1, mm2", f"{op} mm3, qword ptr {m}"]
    out += ["prefetchw [" + m[1:-1].split("+")[0] + "]"]
    if bits == 64:
        out += ["addps xmm8, xmmword ptr [r9+r10*4+0x10]", "movups xmmword ptr [r15], xmm12",
                "pshufd xmm13, xmmword ptr [rip+0x20], 0x4e", "cvtsi2ss xmm9, r10",
                "cvttss2si r11, xmm14", "movd xmm8, r9d", "pextrw r10d, xmm11, 2",
                "pinsrw xmm12, r13d, 1", "pmovmskb r8d, xmm9", "movmskps r9d, xmm15",
                "punpcklqdq xmm10, xmm11", "pcmpestri xmm12, xmmword ptr [r8], 0x18",
                "aesenc xmm14, xmm15", "ptest xmm8, xmm9", "movq mm5, qword ptr [r12]",
                "paddb mm1, qword ptr [r13+r14*2]", "crc32 r9d, byte ptr [r10]",
                "popcnt r12, r13", "movbe r14, qword ptr [r15]", "bswap r11", "bswap r12d",
                "cmpxchg8b [r8]", "fld qword ptr [r9]", "fnstcw word ptr [r10+8]",
                "lea r8, [rip+0x100]", "movsx r11d, r12b", "movzx r13, r14w", "xchg r15, r14"]
        out += [f"pextrq rax, {x[1]}, 1", f"pinsrq {x[0]}, rcx, 1", "movq xmm9, rax",
                "movq rcx, xmm10", "movq mm1, rdx", "movq r8, mm2", "cvtsi2sd xmm3, rax",
                "cvttsd2si r9, xmm4", "cvtss2si rax, dword ptr [rcx]",
                "movnti qword ptr [rax], r9", f"movdqa xmm8, xmmword ptr [rip+0x100]",
                "pxor xmm15, xmm14", "paddd xmm9, xmmword ptr [r13+8]"]
    return out


def sweep(bits):
    """Raw opcodes, each followed by enough filler for any operand bytes."""
    cases = []
    skip = {0x26, 0x2e, 0x36, 0x3e, 0x64, 0x65, 0x66, 0x67, 0xf0, 0xf2, 0xf3, 0x0f}
    if bits == 64:
        skip |= set(range(0x40, 0x50)) | {0xc4, 0xc5, 0x62, 0x8f}
    else:
        skip |= {0xc4, 0xc5, 0x62, 0x8f}  # VEX/EVEX/XOP encodings outside the tables
    tails = [[0xc1], [0x00], [0x44, 0x24, 0x08], [0x84, 0x88, 0x00, 0x01, 0x00, 0x00]]
    for op in range(256):
        if op in skip:
            continue
        for t in tails:
            cases.append([op] + t)
    # Address size, and in 64-bit code REX.W and REX.RXB forms.
    extra = [[0x67]] + ([[0x48], [0x47], [0x66, 0x48]] if bits == 64 else [[0x66, 0x67]])
    for pfx in extra:
        for op in range(256):
            if op in skip:
                continue
            for t in tails:
                cases.append(pfx + [op] + t)
        for op in range(256):
            if op not in (0x38, 0x3a, 0x0f):
                for t in tails[:3]:
                    cases.append(pfx + [0x0f, op] + t)
    for op in range(256):
        if op in (0x38, 0x3a, 0x0f):
            continue
        for pfx in ([], [0x66], [0xf3], [0xf2]):
            for t in tails[:3]:
                cases.append(pfx + [0x0f, op] + t)
    for esc in (0x38, 0x3a):
        for op in range(256):
            for pfx in ([], [0x66], [0xf2]):
                for t in (tails[0], tails[2]):
                    cases.append(pfx + [0x0f, esc, op] + t)
    for op in range(256):
        cases.append([0x0f, 0x0f, 0xc1, op])
    data = bytearray()
    for c in cases:
        # Filler: immediate-looking bytes, then one-byte nops to resynchronise.
        data += bytes(c) + bytes([0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88]) + b"\x90" * 8
    return bytes(data)


def run(cmd):
    subprocess.run(cmd, check=True)


def main():
    out = sys.argv[1]
    tools = sys.argv[2:5] if len(sys.argv) >= 5 else ["as", "objcopy", "objdump"]
    asm, objcopy, objdump = tools
    os.makedirs(out, exist_ok=True)
    for bits, (flag, code, arch) in MODES.items():
        lines = [".intel_syntax noprefix", code] + integer(bits) + x87(bits) + simd(bits)
        base = os.path.join(out, f"corpus{bits}")
        with open(base + ".s", "w") as f:
            f.write("\n".join(lines) + "\n")
        run([asm, flag, "-W", "-o", base + ".o", base + ".s"])
        run([objcopy, "-O", "binary", "-j", ".text", base + ".o", base + ".bin"])
        sw = os.path.join(out, f"sweep{bits}")
        with open(sw + ".bin", "wb") as f:
            f.write(sweep(bits))
        # The corpus in AT&T syntax as well.
        with open(base + ".att.lst", "w") as f:
            opts = ["-M", "intel64"] if bits == 64 else []
            subprocess.run([objdump, "-D", "-b", "binary", "-m", arch] + opts +
                           ["--insn-width=16", base + ".bin"], check=True, stdout=f)
        for b in (base, sw):
            with open(b + ".lst", "w") as f:
                # intel64: near branches with 66 keep their 32-bit offset in
                # 64-bit code, as on the processor this system emulates.
                opts = "intel,intel64" if bits == 64 else "intel"
                subprocess.run([objdump, "-D", "-b", "binary", "-m", arch, "-M", opts,
                                "--insn-width=16", b + ".bin"], check=True, stdout=f)


if __name__ == "__main__":
    main()
