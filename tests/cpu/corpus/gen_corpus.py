#!/usr/bin/env python3
"""Builds the decoder corpus with the host toolchain: instruction templates
(mnemonics x operand forms x prefixes) are assembled by `as` in 16-, 32- and
64-bit mode and disassembled by `objdump -d -M intel`; every instruction the
disassembler recognises becomes one line "BITS HEXBYTES MNEMONIC OPERANDS"
of OUT (operands without spaces, "-" for none).
Lines the assembler refuses in a mode (an operand that mode lacks) are
dropped and the rest assembled again.

  gen_corpus.py OUT WORKDIR"""
import os
import re
import subprocess
import sys

ALU = ['add', 'or', 'adc', 'sbb', 'and', 'sub', 'xor', 'cmp']
SHIFTS = ['rol', 'ror', 'rcl', 'rcr', 'shl', 'shr', 'sar']
CC = ['o', 'no', 'b', 'ae', 'e', 'ne', 'be', 'a', 's', 'ns', 'p', 'np', 'l', 'ge', 'le', 'g']


def forms(bits):
    """Registers and memory operands by width for one mode."""
    if bits == 64:
        r8 = ['al', 'cl', 'dh', 'spl', 'sil', 'r10b', 'r15b']
        r16 = ['ax', 'si', 'r9w']
        r32 = ['eax', 'ebp', 'r12d']
        r64 = ['rax', 'rsp', 'r8', 'r13']
        mem = ['[rax]', '[rbp]', '[rsp]', '[r12]', '[r13]', '[rip+0x100]', '[rbx+0x7f]',
               '[rsi-0x80]', '[rdi+0x12345678]', '[rax+rcx*4]', '[rsp+rax*2+0x10]',
               '[r12+r13*8-0x4]', '[rax+r12*1]', '[0x12345678]', '[eax+ecx*2]', '[ebp]',
               'fs:[rax+8]', 'gs:[0x10]', 'ds:[rbx]']
    else:
        r8 = ['al', 'cl', 'ah', 'bh']
        r16 = ['ax', 'si', 'bp']
        r32 = ['eax', 'esp', 'edi']
        r64 = []
        mem = ['[eax]', '[ebp]', '[esp]', '[ebx+0x7f]', '[esi-0x80]', '[edi+0x12345678]',
               '[eax+ecx*4]', '[esp+eax*2+0x10]', '[ebp+esi*8]', '[0x12345678]', '[ecx*2+0x40]',
               '[bx+si]', '[bp+di+0x10]', '[bp]', '[0x1234]', '[si+0x1234]',
               'es:[eax]', 'cs:[ebx+4]', 'ss:[ecx]', 'fs:[edx]', 'gs:[esi+0x20]']
    return r8, r16, r32, r64, mem


PTR = {8: 'BYTE PTR ', 16: 'WORD PTR ', 32: 'DWORD PTR ', 64: 'QWORD PTR ', 128: 'XMMWORD PTR '}


def m(width, mem):
    return [PTR[width] + x for x in mem]


def templates(bits):
    r8, r16, r32, r64, mem = forms(bits)
    regs = {8: r8, 16: r16, 32: r32, 64: r64}
    widths = [8, 16, 32] + ([64] if bits == 64 else [])
    out = []
    for op in ALU:
        for w in widths:
            for a in regs[w]:
                out.append('%s %s, %s' % (op, a, regs[w][-1]))
                out.append('%s %s, 0x7' % (op, a))
                out.append('%s %s, 0x1234' % (op, a) if w > 8 else '%s %s, 0x12' % (op, a))
            for x in m(w, mem):
                out.append('%s %s, %s' % (op, x, regs[w][0]))
                out.append('%s %s, %s' % (op, regs[w][1], x))
                out.append('%s %s, 0x3' % (op, x))
                out.append('%s %s, 0x%x' % (op, x, 0x12 if w == 8 else 0x1234))
                if op != 'cmp':
                    out.append('lock %s %s, %s' % (op, x, regs[w][0]))
    for w in widths:
        rr = regs[w]
        for x in m(w, mem)[:8] + rr:
            for op in ('inc', 'dec', 'not', 'neg', 'mul', 'imul', 'div', 'idiv'):
                out.append('%s %s' % (op, x))
            for op in SHIFTS:
                out.append('%s %s, 1' % (op, x))
                out.append('%s %s, cl' % (op, x))
                out.append('%s %s, 5' % (op, x))
            out.append('test %s, %s' % (x, rr[0]))
            out.append('test %s, 0x5' % x)
            out.append('mov %s, %s' % (x, rr[-1]))
            out.append('mov %s, 0x11' % x)
            out.append('xchg %s, %s' % (x, rr[0]))
            if w > 8:
                out.append('mov %s, %s' % (rr[1], x))
                out.append('bt %s, %s' % (x, rr[0]))
                out.append('bts %s, 3' % x)
                out.append('btr %s, %s' % (x, rr[-1]))
                out.append('btc %s, 7' % x)
                out.append('shld %s, %s, 4' % (x, rr[0]))
                out.append('shrd %s, %s, cl' % (x, rr[0]))
                out.append('imul %s, %s' % (rr[0], x))
                out.append('imul %s, %s, 0x5' % (rr[0], x))
                out.append('imul %s, %s, 0x1234' % (rr[0], x))
                out.append('bsf %s, %s' % (rr[0], x))
                out.append('bsr %s, %s' % (rr[-1], x))
                out.append('popcnt %s, %s' % (rr[0], x))
                out.append('xadd %s, %s' % (x, rr[0]))
                out.append('cmpxchg %s, %s' % (x, rr[0]))
                out.append('movzx %s, BYTE PTR %s' % (rr[0], mem[1]))
                out.append('movsx %s, %s' % (rr[0], r8[1]))
                for c in CC[::3]:
                    out.append('cmov%s %s, %s' % (c, rr[0], x))
                if w > 16:
                    out.append('movzx %s, WORD PTR %s' % (rr[0], mem[2]))
                    out.append('movsx %s, %s' % (rr[0], r16[1]))
                    out.append('movbe %s, %s' % (rr[0], m(w, mem)[3]))
                    out.append('movbe %s, %s' % (m(w, mem)[4], rr[0]))
                    out.append('crc32 %s, %s' % (r32[0] if w == 32 else rr[0], x))
            else:
                out.append('xadd %s, %s' % (x, rr[0]))
                out.append('crc32 %s, %s' % (r32[0], x))
        for x in m(w, mem)[:6]:
            out.append('lock inc %s' % x)
            out.append('lock xchg %s, %s' % (x, rr[0]))
            if w > 8:
                out.append('lock bts %s, %s' % (x, rr[0]))
                out.append('lock cmpxchg %s, %s' % (x, rr[0]))
            else:
                out.append('lock neg %s' % x)
    for c in CC:
        out.append('set%s %s' % (c, r8[-1]))
        out.append('set%s BYTE PTR %s' % (c, mem[3]))
        out.append('j%s .+0x10' % c)
        out.append('j%s .+0x1000' % c)
    for x in mem[:8]:
        out.append('lea %s, %s' % (r32[0], x))
        out.append('push %s %s' % ('QWORD PTR' if bits == 64 else 'DWORD PTR', x))
        out.append('pop %s %s' % ('QWORD PTR' if bits == 64 else 'DWORD PTR', x))
        out.append('call %s %s' % ('QWORD PTR' if bits == 64 else 'DWORD PTR', x))
        out.append('jmp %s %s' % ('QWORD PTR' if bits == 64 else 'DWORD PTR', x))
        out.append('call FWORD PTR %s' % x)
        out.append('jmp FWORD PTR %s' % x)
        out.append('cmpxchg8b QWORD PTR %s' % x)
        out.append('lock cmpxchg8b QWORD PTR %s' % x)
        out.append('lgdt %s' % x)
        out.append('sidt %s' % x)
        out.append('invlpg BYTE PTR %s' % x)
        out.append('clflush BYTE PTR %s' % x)
        out.append('fxsave %s' % x)
        out.append('ldmxcsr DWORD PTR %s' % x)
        out.append('xsave %s' % x)
        out.append('xrstor %s' % x)
        out.append('prefetcht0 BYTE PTR %s' % x)
        out.append('prefetchw BYTE PTR %s' % x)
        out.append('nop DWORD PTR %s' % x)
        out.append('vmptrld QWORD PTR %s' % x)
        out.append('vmclear QWORD PTR %s' % x)
        out.append('vmxon QWORD PTR %s' % x)
        out.append('mov %s, es' % x.replace('[', 'WORD PTR [', 1) if '[' in x and ':' not in x else 'mov eax, es')
        out.append('mov ds, WORD PTR %s' % x if ':' not in x else 'mov ds, ax')
        out.append('sldt WORD PTR %s' % x)
        out.append('lldt WORD PTR %s' % x)
        out.append('verr WORD PTR %s' % x)
        out.append('smsw WORD PTR %s' % x)
        out.append('lmsw WORD PTR %s' % x)
        out.append('lar %s, WORD PTR %s' % (r32[0], x))
        out.append('lsl %s, WORD PTR %s' % (r16[0], x))
        if bits == 64:
            out.append('cmpxchg16b XMMWORD PTR %s' % x)
            out.append('movsxd rax, DWORD PTR %s' % x)
        else:
            out.append('bound %s, QWORD PTR %s' % (r32[0], x))
            out.append('les %s, FWORD PTR %s' % (r32[0], x))
            out.append('lds %s, DWORD PTR %s' % (r16[0], x))
            out.append('arpl WORD PTR %s, ax' % x)
        out.append('lss %s, FWORD PTR %s' % (r32[0], x))
        # x87 memory forms
        for f in ('fadd', 'fmul', 'fcom', 'fcomp', 'fsub', 'fsubr', 'fdiv', 'fdivr'):
            out.append('%s DWORD PTR %s' % (f, x))
            out.append('%s QWORD PTR %s' % (f, x))
            out.append('fi%s DWORD PTR %s' % (f[1:], x))
            out.append('fi%s WORD PTR %s' % (f[1:], x))
        for f in ('fld DWORD PTR', 'fld QWORD PTR', 'fld TBYTE PTR', 'fst DWORD PTR', 'fstp QWORD PTR',
                  'fstp TBYTE PTR', 'fild WORD PTR', 'fild DWORD PTR', 'fild QWORD PTR', 'fist WORD PTR',
                  'fistp DWORD PTR', 'fistp QWORD PTR', 'fisttp WORD PTR', 'fisttp DWORD PTR',
                  'fisttp QWORD PTR', 'fbld TBYTE PTR', 'fbstp TBYTE PTR', 'fldcw WORD PTR',
                  'fnstcw WORD PTR', 'fnstsw WORD PTR', 'fldenv', 'fnstenv', 'frstor', 'fnsave'):
            out.append('%s %s' % (f, x))
        # MMX and SSE memory forms
        out.append('movq mm1, QWORD PTR %s' % x)
        out.append('movdqa xmm1, XMMWORD PTR %s' % x)
        out.append('movups XMMWORD PTR %s, xmm2' % x)
        out.append('movss DWORD PTR %s, xmm3' % x)
        out.append('movsd xmm3, QWORD PTR %s' % x)
        out.append('addps xmm1, XMMWORD PTR %s' % x)
        out.append('pshufb xmm1, XMMWORD PTR %s' % x)
        out.append('pcmpistri xmm1, XMMWORD PTR %s, 0x3' % x)
        out.append('movntdqa xmm1, XMMWORD PTR %s' % x)
        out.append('lddqu xmm1, XMMWORD PTR %s' % x)
        out.append('movlps QWORD PTR %s, xmm1' % x)
        out.append('movhpd xmm1, QWORD PTR %s' % x)
        out.append('pextrb BYTE PTR %s, xmm1, 0x3' % x)
        out.append('pinsrw xmm1, WORD PTR %s, 0x3' % x)
        out.append('cvtsi2sd xmm1, DWORD PTR %s' % x)
        out.append('movnti DWORD PTR %s, %s' % (x, r32[0]))
    # register-only and no-operand instructions
    plain = ['cld', 'std', 'clc', 'stc', 'cmc', 'cli', 'sti', 'hlt', 'nop', 'pause', 'cpuid', 'rdtsc',
             'rdtscp', 'rdmsr', 'wrmsr', 'rdpmc', 'int3', 'int 0x80', 'int1', 'sahf', 'lahf', 'cbw', 'cwde', 'cwd',
             'cdq', 'leave', 'fwait', 'emms', 'clts', 'invd', 'wbinvd', 'lfence', 'mfence', 'sfence',
             'ud2', 'sysenter', 'sysexit', 'syscall', 'monitor', 'mwait', 'vmcall', 'vmlaunch', 'vmresume',
             'vmxoff', 'xgetbv', 'xsetbv', 'rsm', 'iret', 'ret', 'ret 0x10', 'retf', 'retf 0x8', 'femms',
             'enter 0x10, 0x2', 'in al, dx', 'in eax, 0x60', 'out dx, ax', 'out 0x80, al', 'xlat',
             'movsb', 'rep movsd', 'rep stosb', 'repne scasb', 'repe cmpsw', 'lodsd', 'rep insb',
             'outsw', 'rep movsw', 'stosd', 'rep lodsb', 'scasd', 'cmpsb', 'insd',
             'pushf', 'popf', 'mov eax, cr0', 'mov cr3, eax', 'mov cr4, eax', 'mov eax, dr7', 'mov dr0, eax',
             'mov al, [0x12345678]', 'mov [0x12345678], eax', 'mov ax, ds:[0x1234]',
             'push 0x12', 'push 0x12345678', 'push fs', 'pop gs', 'xchg ecx, eax', 'bswap ecx',
             'loop .+0x10', 'loope .+0x10', 'loopne .+0x10', 'call .+0x100', 'jmp .+0x100', 'jmp .+0x10',
             'fld1', 'fldz', 'fldpi', 'fchs', 'fabs', 'ftst', 'fxam', 'fsqrt', 'fsin', 'fcos', 'fsincos',
             'fptan', 'fpatan', 'f2xm1', 'fyl2x', 'fyl2xp1', 'fprem', 'fprem1', 'frndint', 'fscale',
             'fxtract', 'fdecstp', 'fincstp', 'fnop', 'fninit', 'fnclex', 'fcompp', 'fucompp', 'fnstsw ax',
             'fld st(3)', 'fxch st(2)', 'fst st(4)', 'fstp st(1)', 'ffree st(5)', 'fucom st(2)',
             'fucomp st(3)', 'fadd st, st(2)', 'fadd st(3), st', 'faddp st(1), st', 'fmulp st(2), st',
             'fsubp st(1), st', 'fsubrp st(1), st', 'fdivp st(3), st', 'fdivrp st(1), st', 'fsub st, st(5)',
             'fsubr st(4), st', 'fdiv st, st(1)', 'fdivr st(6), st', 'fcom st(2)', 'fcomp st(3)',
             'fcmovb st, st(1)', 'fcmovne st, st(2)', 'fcmovnu st, st(3)', 'fcomi st, st(1)',
             'fucomi st, st(2)', 'fcomip st, st(3)', 'fucomip st, st(4)', 'fmul st, st(7)',
             'movd mm1, eax', 'movd eax, mm2', 'movd xmm1, eax', 'movd eax, xmm1', 'movq xmm1, xmm2',
             'movq2dq xmm1, mm2', 'movdq2q mm1, xmm2', 'psrlw mm1, 3', 'psrad xmm1, 4', 'psllq mm2, 1',
             'psrldq xmm3, 4', 'pslldq xmm3, 8', 'pshufw mm1, mm2, 0x1b', 'pshufd xmm1, xmm2, 0x1b',
             'pshufhw xmm1, xmm2, 3', 'pshuflw xmm1, xmm2, 3', 'pmovmskb eax, mm1', 'pmovmskb eax, xmm1',
             'pextrw eax, mm1, 2', 'pextrw eax, xmm1, 2', 'maskmovq mm1, mm2', 'maskmovdqu xmm1, xmm2',
             'movmskps eax, xmm1', 'movmskpd eax, xmm2', 'movhlps xmm1, xmm2', 'movlhps xmm1, xmm2',
             'cvtsi2ss xmm1, eax', 'cvttss2si eax, xmm1', 'cvtsd2si eax, xmm2', 'cvtpi2ps xmm1, mm1',
             'cvtps2pi mm1, xmm1', 'cvttpd2pi mm1, xmm1', 'cvtdq2pd xmm1, xmm2', 'cvtpd2dq xmm1, xmm2',
             'cvttpd2dq xmm1, xmm2', 'cvtps2pd xmm1, xmm2', 'cvtss2sd xmm1, xmm2', 'cvtdq2ps xmm1, xmm2',
             'cvttps2dq xmm1, xmm2', 'movsldup xmm1, xmm2', 'movshdup xmm1, xmm2', 'movddup xmm1, xmm2',
             'haddps xmm1, xmm2', 'hsubpd xmm1, xmm2', 'addsubps xmm1, xmm2', 'palignr mm1, mm2, 3',
             'palignr xmm1, xmm2, 3', 'pblendvb xmm1, xmm2', 'blendvps xmm1, xmm2', 'ptest xmm1, xmm2',
             'pmovsxbw xmm1, xmm2', 'pmovzxbq xmm1, xmm2', 'pmovsxwq xmm1, xmm2', 'roundss xmm1, xmm2, 1',
             'roundpd xmm1, xmm2, 1', 'blendpd xmm1, xmm2, 1', 'pblendw xmm1, xmm2, 1', 'pextrd eax, xmm1, 1',
             'extractps eax, xmm1, 1', 'pinsrb xmm1, eax, 1', 'insertps xmm1, xmm2, 1', 'pinsrd xmm1, eax, 1',
             'dpps xmm1, xmm2, 1', 'mpsadbw xmm1, xmm2, 1', 'pclmulqdq xmm1, xmm2, 1', 'pcmpestrm xmm1, xmm2, 1',
             'aesenc xmm1, xmm2', 'aesimc xmm1, xmm2', 'aeskeygenassist xmm1, xmm2, 1', 'pcmpgtq xmm1, xmm2',
             'pmulld xmm1, xmm2', 'phminposuw xmm1, xmm2', 'packusdw xmm1, xmm2', 'pminud xmm1, xmm2',
             'cmpps xmm1, xmm2, 1', 'cmpsd xmm1, xmm2, 2', 'cmpss xmm1, xmm2, 3', 'shufps xmm1, xmm2, 4',
             'shufpd xmm1, xmm2, 1', 'ucomiss xmm1, xmm2', 'comisd xmm1, xmm2', 'sqrtss xmm1, xmm2',
             'rsqrtps xmm1, xmm2', 'rcpss xmm1, xmm2', 'unpcklps xmm1, xmm2', 'unpckhpd xmm1, xmm2',
             'andnpd xmm1, xmm2', 'orps xmm1, xmm2', 'xorpd xmm1, xmm2', 'movapd xmm1, xmm2',
             'movaps xmm2, xmm1', 'movups xmm1, xmm2', 'movdqu xmm1, xmm2', 'movss xmm1, xmm2',
             'movsd xmm1, xmm2']
    for f in ('punpcklbw', 'punpcklwd', 'punpckldq', 'packsswb', 'pcmpgtb', 'pcmpgtw', 'pcmpgtd',
              'packuswb', 'punpckhbw', 'punpckhwd', 'punpckhdq', 'packssdw', 'pcmpeqb', 'pcmpeqw',
              'pcmpeqd', 'psrlw', 'psrld', 'psrlq', 'paddq', 'pmullw', 'psubusb', 'psubusw', 'pminub',
              'pand', 'paddusb', 'paddusw', 'pmaxub', 'pandn', 'pavgb', 'psraw', 'psrad', 'pavgw',
              'pmulhuw', 'pmulhw', 'psubsb', 'psubsw', 'pminsw', 'por', 'paddsb', 'paddsw', 'pmaxsw',
              'pxor', 'psllw', 'pslld', 'psllq', 'pmuludq', 'pmaddwd', 'psadbw', 'psubb', 'psubw',
              'psubd', 'psubq', 'paddb', 'paddw', 'paddd', 'pshufb', 'phaddw', 'phaddd', 'phaddsw',
              'pmaddubsw', 'phsubw', 'phsubd', 'phsubsw', 'psignb', 'psignw', 'psignd', 'pmulhrsw',
              'pabsb', 'pabsw', 'pabsd'):
        plain.append('%s mm1, mm2' % f)
        plain.append('%s xmm1, xmm2' % f)
    for f in ('add', 'mul', 'sub', 'min', 'div', 'max', 'sqrt'):
        for s in ('ps', 'pd', 'ss', 'sd'):
            plain.append('%s%s xmm1, xmm2' % (f, s))
    if bits == 64:
        plain += ['cdqe', 'cqo', 'swapgs', 'sysret', 'iretq', 'mov rax, cr0', 'mov cr3, rax', 'mov rax, dr1',
                  'movabs rax, 0x123456789abcdef0', 'movabs al, ds:0x1122334455667788',
                  'movabs ds:0x1122334455667788, rax', 'mov r9, 0x12', 'push r12', 'pop r15', 'xchg r8, rax',
                  'xchg r8d, eax', 'bswap r11', 'bswap rax', 'jrcxz .+0x10', 'rdfsbase rax', 'wrgsbase r9d',
                  'movq rax, xmm1', 'movq xmm2, rcx', 'movq mm1, rax', 'movq rax, mm1', 'cvtsi2ss xmm1, rax',
                  'cvttsd2si r8, xmm1', 'pushfq', 'popfq', 'rep movsq', 'stosq', 'lodsq', 'repe cmpsq', 'scasq',
                  'movsxd r9, eax', 'push fs', 'pop fs', 'movzx r8, BYTE PTR [rax]', 'crc32 rax, QWORD PTR [rbx]',
                  'vmread rax, rbx', 'vmwrite rax, QWORD PTR [rcx]', 'invept rax, XMMWORD PTR [rbx]',
                  'invvpid rax, XMMWORD PTR [rbx]', 'mov r12b, 0x11', 'mov spl, 0x11', 'add r8b, r15b']
    else:
        plain += ['into', 'daa', 'das', 'aaa', 'aas', 'aam', 'aad', 'aam 0x10', 'pusha', 'popa',
                  'push es', 'pop ds', 'push cs', 'push ss', 'pop ss', 'inc eax', 'dec edi', 'inc cx',
                  'jecxz .+0x10', 'call 0x10:0x12345678', 'jmp 0x10:0x1234', 'mov ah, 0x11', 'mov bh, 0x11',
                  'vmread eax, ebx', 'vmwrite eax, DWORD PTR [ecx]', 'invept eax, XMMWORD PTR [ebx]',
                  'mov eax, tr6', 'mov tr7, eax']
    return out + plain + extras(bits, r8, r16, r32, r64, mem)


def extras(bits, r8, r16, r32, r64, mem):
    """Every remaining family in all its operand sizes."""
    out = []
    widths = [16, 32] + ([64] if bits == 64 else [])
    regs = {16: r16, 32: r32, 64: r64}
    x = mem[4]
    for w in widths:
        rr, mm = regs[w], PTR[w] + x
        for c in CC:
            out.append('cmov%s %s, %s' % (c, rr[0], rr[1]))
        for op in ('bt', 'bts', 'btr', 'btc'):
            out.append('%s %s, %s' % (op, rr[0], rr[1]))
            out.append('%s %s, 0x9' % (op, mm))
            out.append('%s %s, %s' % (op, mm, rr[1]))
        out.append('lea %s, %s' % (rr[0], x))
        out.append('cmpxchg %s, %s' % (rr[0], rr[1]))
        out.append('cmpxchg %s, %s' % (r8[0], r8[1]))
        out.append('bswap %s' % rr[0] if w > 16 else '.byte 0x66, 0x0f, 0xc8')
        out.append('push %s' % rr[1])
        out.append('pop %s' % rr[1])
        out.append('push %s' % mm if w != 32 or bits != 64 else 'push QWORD PTR %s' % x)
        out.append('pop %s' % mm if w != 32 or bits != 64 else 'pop QWORD PTR %s' % x)
        if bits != 64 or w != 32:
            out.append('call %s' % rr[0])
            out.append('jmp %s' % rr[0])
        out.append('movbe %s, %s' % (rr[0], mm))
        out.append('movbe %s, %s' % (mm, rr[0]))
        out.append('crc32 %s, %s' % (r32[0] if w < 64 else rr[0], rr[1]))
        for sr in ('es', 'cs', 'ss', 'ds', 'fs', 'gs'):
            out.append('push %s' % sr)
            if sr != 'cs':
                out.append('pop %s' % sr)
        for s2, rs in (('lss', 'rax'), ('lfs', 'rax'), ('lgs', 'rax'), ('les', 'rax'), ('lds', 'rax')):
            if w < 64:
                out.append('%s %s, %s PTR %s' % (s2, rr[0], 'DWORD' if w == 16 else 'FWORD', x))
    out.append('lea %s, %s' % (r16[0], mem[5]))
    for acc in ('al', 'ax', 'eax') + (('rax',) if bits == 64 else ()):
        out.append('in %s, dx' % acc if acc != 'rax' else 'in eax, dx')
        out.append('in %s, 0x60' % acc if acc != 'rax' else 'in eax, 0x61')
        out.append('out dx, %s' % acc if acc != 'rax' else 'out dx, eax')
        out.append('out 0x80, %s' % acc if acc != 'rax' else 'out 0x81, eax')
        if bits == 64:
            out.append('movabs %s, ds:0x1122334455667788' % acc)
            out.append('movabs ds:0x1122334455667788, %s' % acc)
        else:
            out.append('mov %s, ds:0x12345678' % acc)
            out.append('mov ds:0x12345678, %s' % acc)
            out.append('mov %s, ds:[0x1234]' % acc)
    for st in ('movsb', 'movsw', 'movsd', 'cmpsb', 'cmpsw', 'cmpsd', 'stosb', 'stosw', 'stosd', 'lodsb',
               'lodsw', 'lodsd', 'scasb', 'scasw', 'scasd', 'insb', 'insw', 'insd', 'outsb', 'outsw', 'outsd'):
        out.append(st)
        out.append('rep ' + st)
    if bits == 64:
        for st in ('movsq', 'cmpsq', 'stosq', 'lodsq', 'scasq'):
            out.append('rep ' + st)
            out.append(st)
    for cr in ('cr0', 'cr2', 'cr3', 'cr4'):
        reg = 'rax' if bits == 64 else 'eax'
        out.append('mov %s, %s' % (reg, cr))
        out.append('mov %s, %s' % (cr, reg))
    for dr in ('dr0', 'dr3', 'dr6', 'dr7'):
        reg = 'rcx' if bits == 64 else 'ecx'
        out.append('mov %s, %s' % (reg, dr))
        out.append('mov %s, %s' % (dr, reg))
    for op in ('sgdt', 'sidt', 'lgdt', 'lidt'):
        out.append('%s %s' % (op, x))
    for op in ('sldt', 'str', 'lldt', 'ltr', 'verr', 'verw', 'smsw', 'lmsw'):
        out.append('%s WORD PTR %s' % (op, x))
        out.append('%s ax' % op)
    out.append('vmptrst QWORD PTR %s' % x)
    out.append('fxrstor %s' % x)
    out.append('stmxcsr DWORD PTR %s' % x)
    # x87 forms not above
    for f in ('fstp DWORD PTR', 'fst QWORD PTR', 'fistp WORD PTR', 'fist DWORD PTR'):
        out.append('%s %s' % (f, x))
    out += ['fldl2t', 'fldl2e', 'fldlg2', 'fldln2', 'fsubr st, st(3)', 'fdivr st, st(2)', 'ffreep st(1)',
            'fneni', 'fndisi', 'fcmovbe st, st(1)', 'fcmovu st, st(2)', 'fcmovnb st, st(3)', 'fcmove st, st(4)',
            'fmul st(2), st', 'fsub st(2), st', 'fdiv st(2), st', 'fcom', 'fxch']
    # MMX and SSE: every form once with registers, stores and loads with memory
    for f in ('psrlw', 'psraw', 'psllw', 'psrld', 'psrad', 'pslld', 'psrlq', 'psllq'):
        out.append('%s mm3, 2' % f)
        out.append('%s xmm3, 2' % f)
    for f in ('andps', 'xorps', 'andnps', 'rcpps', 'comiss', 'rsqrtss', 'andpd', 'orpd', 'unpcklpd',
              'unpckhps', 'punpcklqdq', 'punpckhqdq', 'haddpd', 'hsubps', 'addsubpd', 'blendvpd', 'pmuldq',
              'pcmpeqq', 'pmovsxbd', 'pmovsxbq', 'pmovsxwd', 'pmovsxdq', 'pmovzxbw', 'pmovzxbd', 'pmovzxwd',
              'pmovzxwq', 'pmovzxdq', 'pminsb', 'pminsd', 'pminuw', 'pmaxsb', 'pmaxsd', 'pmaxuw', 'pmaxud',
              'aesenclast', 'aesdec', 'aesdeclast', 'ucomisd', 'cvtpd2ps', 'cvtsd2ss', 'cvtps2dq', 'movupd',
              'movapd', 'movdqa', 'movdqu', 'movaps', 'movups'):
        out.append('%s xmm1, xmm2' % f)
        out.append('%s xmm1, XMMWORD PTR %s' % (f, x))
    for f in ('movaps', 'movapd', 'movdqa', 'movdqu', 'movupd', 'movntps', 'movntpd', 'movntdq'):
        out.append('%s XMMWORD PTR %s, xmm1' % (f, x))
        if f[3] != 'n':
            out.append('%s xmm2, xmm1' % f)
    for f in ('movhps', 'movhpd', 'movlpd', 'movlps'):
        out.append('%s QWORD PTR %s, xmm1' % (f, x))
        out.append('%s xmm1, QWORD PTR %s' % (f, x))
    out += ['movntq QWORD PTR %s, mm1' % x, 'movq QWORD PTR %s, mm1' % x, 'movq mm2, mm1',
            'movq QWORD PTR %s, xmm1' % x, 'movsd QWORD PTR %s, xmm1' % x, 'pinsrw mm1, eax, 3',
            'cvttps2pi mm1, xmm2', 'cvtss2si eax, xmm1', 'cvttsd2si eax, xmm1', 'cvtpd2pi mm1, xmm1',
            'cvtpi2pd xmm1, mm1', 'cmppd xmm1, xmm2, 1', 'roundps xmm1, xmm2, 1', 'roundsd xmm1, xmm2, 1',
            'blendps xmm1, xmm2, 1', 'pextrw WORD PTR %s, xmm1, 1' % x, 'dppd xmm1, xmm2, 1',
            'crc32 eax, WORD PTR %s' % x, 'pcmpestri xmm1, xmm2, 1', 'pcmpistrm xmm1, xmm2, 1',
            'movbe ax, WORD PTR %s' % x, 'movbe WORD PTR %s, ax' % x, 'ud1 eax, ecx']
    if bits == 64:
        out += ['rex64 call FWORD PTR [rax]', 'rex64 jmp FWORD PTR [rax]', 'retfq', 'retfq 0x8',
                'sysretq', 'cvtsi2sd xmm1, rax', 'cvttss2si rax, xmm1', 'cvtss2si rax, xmm1',
                'cvtsd2si rax, xmm1', 'movnti QWORD PTR [rax], rax', 'rdgsbase rax', 'wrfsbase rax',
                'lea rax, [rbx+rcx*2]', 'push gs', 'pushw fs', 'push QWORD PTR [rax]',
                # forms the assembler has no spelling for: objdump is the oracle
                '.byte 0x48, 0x0f, 0xb2, 0x00', '.byte 0x48, 0x0f, 0xb4, 0x00', '.byte 0x48, 0x0f, 0xb5, 0x00',
                '.byte 0x48, 0x0f, 0x01, 0x00', '.byte 0x0f, 0x01, 0x18']
    else:
        out += ['bound ax, DWORD PTR [eax]', 'call 0x10:0x1234', 'salc', 'push ds', 'pop es',
                'pushw ds', 'pushw gs', 'popw es', 'popw fs', 'push si', 'pop di', 'push esi', 'pop edi']
    return out


def assemble(bits, lines, work):
    src = os.path.join(work, 'corpus%d.s' % bits)
    obj = os.path.join(work, 'corpus%d.o' % bits)
    mode = {16: ('--32', '.code16'), 32: ('--32', '.code32'), 64: ('--64', '.code64')}[bits]
    for _ in range(3):
        with open(src, 'w') as f:
            f.write('.intel_syntax noprefix\n%s\n' % mode[1])
            f.write('\n'.join(lines) + '\n')
        res = subprocess.run(['as', mode[0], '-o', obj, src], capture_output=True, text=True)
        if res.returncode == 0:
            return obj
        bad = set()
        for ln in res.stderr.splitlines():
            mm = re.match(r'.*?:(\d+): Error', ln)
            if mm:
                bad.add(int(mm.group(1)) - 3)  # two header lines, 1-based
        if not bad:
            sys.stderr.write(res.stderr)
            sys.exit(1)
        lines = [x for k, x in enumerate(lines) if k not in bad]
    sys.stderr.write('gen_corpus: %d-bit source does not assemble\n' % bits)
    sys.exit(1)


PREFIX_WORDS = {'rep', 'repz', 'repe', 'repnz', 'repne', 'lock', 'data16', 'data32', 'addr16',
                'addr32', 'cs', 'ds', 'ss', 'es', 'fs', 'gs', 'notrack', 'bnd'}


def disassemble(bits, obj):
    arch = {16: 'i8086', 32: 'i386', 64: 'i386:x86-64'}[bits]
    res = subprocess.run(['objdump', '-d', '-M', 'intel', '-m', arch, '--insn-width=16', obj],
                         capture_output=True, text=True, check=True)
    out = []
    for ln in res.stdout.splitlines():
        mm = re.match(r'\s*[0-9a-f]+:\t((?:[0-9a-f]{2} )+)\s*\t(.*)$', ln)
        if not mm:
            continue
        hexb = mm.group(1).replace(' ', '')
        words = mm.group(2).split()
        while words and (words[0] in PREFIX_WORDS or words[0].startswith('rex')):
            words = words[1:]
        if not words or words[0].startswith('(bad)') or words[0].startswith('.byte'):
            continue
        operands = ''.join(words[1:]) or '-'
        out.append('%d %s %s %s' % (bits, hexb, words[0].split('(')[0], operands))  # fneni(8087 only)
    return out


def main():
    out_path, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    corpus = []
    for bits in (16, 32, 64):
        lines = templates(64 if bits == 64 else 32)
        corpus += disassemble(bits, assemble(bits, lines, work))
    tmp = out_path + '.tmp'
    with open(tmp, 'w') as f:
        f.write('\n'.join(corpus) + '\n')
    os.replace(tmp, out_path)


if __name__ == '__main__':
    main()
