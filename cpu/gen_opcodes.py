#!/usr/bin/env python3
"""Generates the decoder's tables and the opcode table from opcodes.def and
opcodes_map.def, and checks them: every opcode number is reachable from some
encoding, every encoding names a known opcode, no two encodings claim the
same table slot.

  gen_opcodes.py decls  SRCDIR OUTDIR
      OUTDIR/cpu/kv_handler_decls.inc (handler declarations inside kv_cpu_c)
      OUTDIR/cpu/kv_ia_opcodes.h      (KV_IA_ opcode numbers)
  gen_opcodes.py tables SRCDIR OUTDIR SCANDIR...
      OUTDIR/cpu/kv_opcode_tables.cc  (decoder tables, KvOpcodesTable, ...)

A handler is bound to its rows only when SCANDIR/*.cc defines it
("void kv_cpu_c::NAME(kvInstruction_c *i)", or a comment line
"// kv-handlers: NAME NAME ..." next to handlers a macro defines); every
other row runs KvError, which raises #UD. Files are rewritten only when
their contents change."""
import glob
import os
import re
import sys

NOPCODES = 1219
ERRORS = []


def err(msg):
    ERRORS.append(msg)


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w') as f:
        f.write(text)
    os.replace(tmp, path)


# ------------------------------------------------------------ opcodes.def
def read_opcodes(path):
    names, mem, reg, feats, sse = [None] * NOPCODES, {}, {}, {}, {}
    for ln, line in enumerate(open(path), 1):
        line = line.split('#', 1)[0].split()
        if not line:
            continue
        if line[0] == 'features':
            a, b = int(line[1]), int(line[2])
            for n in range(a, b + 1):
                if n in feats:
                    err('%s:%d: opcode %d has two feature rows' % (path, ln, n))
                feats[n] = [] if line[3] == '-' else line[3].split('|')
                sse[n] = line[4] == 'sse'
            continue
        n = int(line[0])
        if n >= NOPCODES or names[n] is not None:
            err('%s:%d: bad or repeated opcode number %d' % (path, ln, n))
            continue
        names[n], mem[n], reg[n] = line[1], line[2], line[3]
    for n in range(NOPCODES):
        if names[n] is None:
            err('opcode %d has no row' % n)
        if n not in feats:
            err('opcode %d has no feature row' % n)
    return names, mem, reg, feats, sse


# -------------------------------------------------------- opcodes_map.def
IMM = {'I1': 1, 'Ib': 2, 'IbSE': 3, 'Iw': 4, 'Id': 5, 'O': 6, 'Iq': 7, 'Br8': 8}
FLAG = {'Ib2': 0x100, 'Iw2': 0x200, 'lock': 0x400, 'swap': 0x800, 'end': 0x1000}
PFX = {'-': 0, '66': 1, 'F3': 2, 'F2': 3}
K_SSE66, K_SSEF3, K_SSEF2, K_SSE = 0x10, 0x20, 0x30, 0x40
K_GROUP, K_SPLIT, K_FPESC, K_3BYTE = 0x50, 0x60, 0x70, 0x80


def parse_bytes(tok):
    """'XX', 'XX-YY', '0F.XX', '0F38.XX' -> list of (b1, b3)."""
    if '.' in tok:
        esc, rng = tok.split('.')
    else:
        esc, rng = '', tok
    lo, _, hi = rng.partition('-')
    lo = int(lo, 16)
    hi = int(hi, 16) if hi else lo
    out = []
    for b in range(lo, hi + 1):
        if esc == '':
            out.append((b, None))
        elif esc == '0F':
            out.append((0x100 + b, None))
        elif esc in ('0F38', '0F3A'):
            out.append((0x100 + int(esc[2:], 16), b))
        else:
            raise ValueError(tok)
    return out


class Row:
    pass


def read_map(path, number):
    rows, modrm = [], set()
    for ln, text in enumerate(open(path), 1):
        line = text.split('#', 1)[0].split()
        if not line:
            continue
        where = '%s:%d' % (path, ln)
        if line[0] == 'modrm':
            for tok in line[1:]:
                for b1, _ in parse_bytes(tok):
                    modrm.add(b1)
            continue
        if len(line) < 6:
            err(where + ': short row')
            continue
        op, mode, sizes, form, pfx, name = line[:6]
        r = Row()
        r.where, r.name = where, name
        if name not in number:
            err(where + ': unknown opcode ' + name)
            continue
        r.ia = number[name]
        r.modes = {'*': (32, 64), '32': (32,), '64': (64,)}[mode]
        r.sizes = 'wdq' if sizes == '*' else sizes
        if form == '-':
            r.form = ('-',)
        elif form.startswith('r:'):
            lo, _, hi = form[2:].partition('-')
            r.form = ('x', int(lo, 16), int(hi or lo, 16))
        elif form[0] == '/':
            r.form = ('g', int(form[1:]))
        else:
            r.form = (form[0], int(form[2:]))
        r.pfx = None if pfx == '*' else {PFX[p] for p in pfx.split(',')}
        attr = 0
        for a in line[6:]:
            if a in IMM:
                if attr & 0xF:
                    err(where + ': two immediates')
                attr |= IMM[a]
            elif a in FLAG:
                attr |= FLAG[a]
            else:
                err(where + ': unknown attribute ' + a)
        r.attr = attr
        for b1, b3 in parse_bytes(op):
            rr = Row()
            rr.__dict__.update(r.__dict__)
            rr.b1, rr.b3 = b1, b3
            rows.append(rr)
    return rows, modrm


# ------------------------------------------------------------ tree builder
class Tables:
    def __init__(self):
        self.by_content = {}
        self.order = []  # (name, entries), leaves first

    def add(self, entries, name):
        key = tuple(entries)
        if key in self.by_content:
            return self.by_content[key]
        base, k = name, 2
        while any(n == name for n, _ in self.order):
            name = '%s_%d' % (base, k)
            k += 1
        self.by_content[key] = name
        self.order.append((name, entries))
        return name


TABLES = Tables()
EMPTY = (0, 0, None)
REACHED = set()


def final(r):
    REACHED.add(r.ia)
    return (r.attr, r.ia, None)


def leaf(rows, name):
    if not rows:
        return EMPTY
    if all(r.pfx is None for r in rows):
        if len(rows) > 1:
            err('%s and %s claim one slot (%s)' % (rows[0].where, rows[1].where, name))
        return final(rows[0])
    if any(r.pfx is None for r in rows):
        err('%s: prefix rows mixed with prefix-free rows' % rows[0].where)
        return EMPTY
    alt = {}
    for r in rows:
        for p in r.pfx:
            if p in alt:
                err('%s and %s claim one prefix slot' % (alt[p].where, r.where))
            alt[p] = r
    if len(alt) == 4 and len({id(r) for r in alt.values()}) == 1:
        return final(rows[0])
    if 0 not in alt and len(alt) == 1:
        p, r = next(iter(alt.items()))
        REACHED.add(r.ia)
        return (r.attr | {1: K_SSE66, 2: K_SSEF3, 3: K_SSEF2}[p], r.ia, None)
    none = alt.get(0)
    base_attr, base_ia = (none.attr, none.ia) if none else (0, 0)
    if none:
        REACHED.add(none.ia)
    for p in (1, 2, 3):
        # Attributes are ORed along the path, so the prefix-free row's must
        # not add to the prefixed ones.
        if p in alt and (base_attr & ~alt[p].attr):
            err('%s: attributes of the prefix-free row leak into %s' % (none.where, alt[p].where))
    sub = [final(alt[p]) if p in alt else EMPTY for p in (1, 2, 3)]
    return (base_attr | K_SSE, base_ia, TABLES.add(sub, name + '_sse'))


def x87_name(b1, kind):
    return 'KvOpcodeInfo_%s%02X' % ('FPGroup' if kind == K_SPLIT else 'FloatingPoint', b1)


def group(rows, name, b1):
    kinds = {r.form[0] for r in rows}
    if kinds == {'-'} or not rows:
        return leaf(rows, name)
    if '-' in kinds:
        err('%s: group and plain rows for one opcode (%s)' % (rows[0].where, name))
        return EMPTY
    if 'x' in kinds:
        slots = [[] for _ in range(72)]
        for r in rows:
            f = r.form
            if f[0] in ('g', 'm'):
                slots[f[1]].append(r)
            if f[0] in ('g', 'r'):
                for j in range(8):
                    slots[8 + f[1] * 8 + j].append(r)
            if f[0] == 'x':
                for v in range(f[1], f[2] + 1):
                    slots[8 + (v & 0x3F)].append(r)
        kind = K_FPESC
    elif kinds & {'m', 'r'}:
        slots = [[] for _ in range(16)]
        for r in rows:
            f = r.form
            if f[0] in ('g', 'r'):
                slots[f[1]].append(r)
            if f[0] in ('g', 'm'):
                slots[8 + f[1]].append(r)
        kind = K_SPLIT
    else:
        slots = [[] for _ in range(8)]
        for r in rows:
            slots[r.form[1]].append(r)
        kind = K_GROUP
    entries = [leaf(s, '%s_%d' % (name, n)) for n, s in enumerate(slots)]
    tname = x87_name(b1, kind) if 0xD8 <= b1 <= 0xDF else name
    return (kind, 0, TABLES.add(entries, tname))


def first_level(rows, mode, size, b1):
    sel = [r for r in rows if r.b1 == b1 and mode in r.modes and size in r.sizes]
    name = 'KvOpcodeInfo%d_%s_%03X' % (mode, size, b1)
    if b1 in (0x138, 0x13A):
        if any(r.b3 is None for r in sel):
            err('0F %02X needs the third byte' % (b1 & 0xFF))
        entries = [group([r for r in sel if r.b3 == b3], '%s_%02X' % (name, b3), b1)
                   for b3 in range(256)]
        if not sel:
            return EMPTY
        return (K_3BYTE, 0, TABLES.add(entries, name))
    return group(sel, name, b1)


# ------------------------------------------------------------- outputs
def handler_names(mem, reg):
    seen = []
    for n in range(NOPCODES):
        for h in (mem[n], reg[n]):
            if h != 'none' and h not in seen:
                seen.append(h)
    for h in ('KvError', 'KvNoSSE'):
        if h not in seen:
            seen.append(h)
    return seen


RESOLVERS = ['KvResolve16BaseIndex', 'KvResolve32Base', 'KvResolve32BaseIndex',
             'KvResolve64Base', 'KvResolve64BaseIndex']


def gen_decls(src, out):
    names, mem, reg, feats, sse = read_opcodes(os.path.join(src, 'opcodes.def'))
    if ERRORS:
        return
    d = ['// Generated by cpu/gen_opcodes.py from cpu/opcodes.def; do not edit.',
         '// Included inside kv_cpu_c: every instruction handler of the opcode table.']
    for h in handler_names(mem, reg):
        d.append('static void %s(kvInstruction_c *i);' % h)
    d.append('// Effective-address resolvers: the offset of the memory operand.')
    for r in RESOLVERS:
        d.append('static uint64_t %s(kvInstruction_c *i);' % r)
    write_if_changed(os.path.join(out, 'cpu', 'kv_handler_decls.inc'), '\n'.join(d) + '\n')
    h = ['// Generated by cpu/gen_opcodes.py from cpu/opcodes.def; do not edit.',
         '#ifndef KV_CPU_KV_IA_OPCODES_H', '#define KV_CPU_KV_IA_OPCODES_H', '',
         'enum kv_ia_opcode_t : unsigned {']
    for n in range(NOPCODES):
        h.append('  KV_IA_%s = %d,' % (names[n], n))
    h += ['};', '#define KV_IA_LAST %d' % NOPCODES, '', '#endif']
    write_if_changed(os.path.join(out, 'cpu', 'kv_ia_opcodes.h'), '\n'.join(h) + '\n')


def scan_defined(dirs):
    defined = set()
    pat = re.compile(r'\bvoid\s+kv_cpu_c::(\w+)\s*\(\s*kvInstruction_c\s*\*')
    mark = re.compile(r'//\s*kv-handlers:(.*)')
    for d in dirs:
        for path in sorted(glob.glob(os.path.join(d, '*.cc'))):
            text = open(path, errors='replace').read()
            for m in mark.findall(text):
                defined.update(m.split())
            # a definition inside a comment defines nothing
            code = re.sub(r'/\*.*?\*/|//[^\n]*', ' ', text, flags=re.S)
            defined.update(pat.findall(code))
    return defined


def fmt_entry(e):
    attr, ia, tab = e
    return '{0x%04x, %d, %s}' % (attr, ia, tab if tab else 'nullptr')


def gen_tables(src, out, scandirs):
    names, mem, reg, feats, sse = read_opcodes(os.path.join(src, 'opcodes.def'))
    if ERRORS:
        return
    number = {n: i for i, n in enumerate(names)}
    rows, modrm = read_map(os.path.join(src, 'opcodes_map.def'), number)
    if ERRORS:
        return
    for r in rows:
        if r.form[0] != '-' and r.b1 not in modrm:
            err('%s: a group row needs a ModRM byte' % r.where)
        if r.b3 is not None and r.b1 not in modrm:
            err('%s: three-byte rows have a ModRM byte' % r.where)
        if r.attr & FLAG['swap'] and reg[r.ia] != 'KvError':
            # swap serves register handlers named with the operands exchanged
            if r.name.split('_', 1)[-1] == reg[r.ia].split('_', 1)[-1].rstrip('R'):
                err('%s: swap with a register handler of the same operand order' % r.where)
        if r.attr & FLAG['lock'] and mem[r.ia] in ('none', 'KvError'):
            err('%s: lock on an opcode without a memory form' % r.where)
    if ERRORS:
        return
    level1 = {32: [], 64: []}
    for mode, sizes in ((32, 'wd'), (64, 'wdq')):
        for size in sizes:
            for b1 in range(512):
                level1[mode].append(first_level(rows, mode, size, b1))
    for n in range(1, NOPCODES):
        if n not in REACHED:
            err('opcode %d (%s) is reached by no encoding' % (n, names[n]))
    if ERRORS:
        return
    defined = scan_defined(scandirs)
    defined.add('KvError')

    def bind(h):
        if h == 'none':
            return 'nullptr'
        return '&kv_cpu_c::%s' % (h if h in defined else 'KvError')

    c = ['// Generated by cpu/gen_opcodes.py from cpu/opcodes.def and cpu/opcodes_map.def;',
         '// do not edit.',
         '#include "cpu/cpu.h"', '#include "cpu/decoder.h"', '#include "cpu/instr.h"', '']
    for name, entries in TABLES.order:
        c.append('static const KvOpcodeInfo_t %s[%d] = {' % (name, len(entries)))
        for k in range(0, len(entries), 4):
            c.append('  ' + ', '.join(fmt_entry(e) for e in entries[k:k + 4]) + ',')
        c.append('};')
    for mode in (32, 64):
        c.append('const KvOpcodeInfo_t KvOpcodeInfo%d[%d] = {' % (mode, len(level1[mode])))
        for k in range(0, len(level1[mode]), 4):
            c.append('  ' + ', '.join(fmt_entry(e) for e in level1[mode][k:k + 4]) + ',')
        c.append('};')
        c.append('const uint8_t KvOpcodeHasModrm%d[512] = {' % mode)
        for k in range(0, 512, 32):
            c.append('  ' + ','.join('1' if b in modrm else '0' for b in range(k, k + 32)) + ',')
        c.append('};')
    c.append('')
    for decl in ('const kvIAOpcodeTable KvOpcodesTableDefault[KV_IA_LAST] = {',
                 'kvIAOpcodeTable KvOpcodesTable[KV_IA_LAST] = {'):
        c.append(decl)
        for n in range(NOPCODES):
            c.append('  {%s, %s, %d},  // %s' % (bind(mem[n]), bind(reg[n]), 1 if sse[n] else 0, names[n]))
        c.append('};')
    c.append('const uint32_t KvOpcodeFeatures[KV_IA_LAST] = {')
    for n in range(NOPCODES):
        c.append('  %s,' % (' | '.join(feats[n]) if feats[n] else '0'))
    c.append('};')
    c.append('const char *const KvOpcodeNamesTable[KV_IA_LAST] = {')
    for n in range(NOPCODES):
        c.append('  "KV_IA_%s",' % names[n])
    c.append('};')
    c.append('const KvExecutePtr_tR kv_no_sse_handler = %s;' % bind('KvNoSSE'))
    bound = sum(1 for h in handler_names(mem, reg) if h in defined)
    c.append('const unsigned kv_bound_handler_count = %d;' % bound)
    write_if_changed(os.path.join(out, 'cpu', 'kv_opcode_tables.cc'), '\n'.join(c) + '\n')


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ('decls', 'tables'):
        sys.stderr.write(__doc__)
        return 2
    if sys.argv[1] == 'decls':
        gen_decls(sys.argv[2], sys.argv[3])
    else:
        gen_tables(sys.argv[2], sys.argv[3], sys.argv[4:])
    for e in ERRORS:
        sys.stderr.write('gen_opcodes: %s\n' % e)
    return 1 if ERRORS else 0


if __name__ == '__main__':
    sys.exit(main())
