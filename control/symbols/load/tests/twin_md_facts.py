#!/usr/bin/env python3
"""Prints what the DWARF twin of a fixture program says, as the loaders'
tests compare it with the symbol store built from the program's other
variants (one fact a line):

  G name value                 a global symbol (nm of prog-dwarf.elf)
  L address line file          the line at every instruction address that
                               gcc's line table covers (readelf's decoded lines)
  S tag size                   a structure or union of one shape in the program
  M tag member offset width    its members: offset in bits from the start,
                               width in bits for a bit field, else 0
  E tag name value             an enumeration's members
  F function params            a function and its parameter count
  V function name kind value   its parameters and locals (nested blocks too):
                               kind R register, F frame offset from the
                               virtual frame pointer, S static

Usage: twin_md_facts.py OUTDIR   (the folder of build_any.sh's outputs)"""
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..',
                       'tests', 'fixtures', 'mips', 'scripts')
sys.path.insert(0, os.path.abspath(SCRIPTS))
import gccdwarf as G          # noqa: E402
import check_any as C         # noqa: E402

T = G.DW_TAG


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


def globals_of(elf):
    for ln in run('mips-linux-gnu-nm', elf).splitlines():
        parts = ln.split()
        if len(parts) == 3 and parts[1].isupper():
            print('G %s %d' % (parts[2], int(parts[0], 16) & 0xFFFFFFFF))


def lines_of(elf):
    rows = []
    for ln in run('mips-linux-gnu-readelf', '--debug-dump=decodedline', elf).splitlines():
        m = re.match(r'^(\S+)\s+(\d+|-)\s+(0x[0-9a-f]+)', ln)
        if m:
            rows.append((m.group(1), None if m.group(2) == '-' else int(m.group(2)), int(m.group(3), 16)))
    for k, (f, line, addr) in enumerate(rows):
        if line is None or k + 1 >= len(rows):
            continue
        end = rows[k + 1][2]
        for a in range(addr, end, 4):
            print('L %d %d %s' % (a, line, f))


def members(d, base_bits):
    for m, off, width in C.agg_members(d, base_bits):
        yield m.name, off, width or 0


def types_of(units):
    seen = {}
    for cu in units:
        for c in cu.root.children:
            if c.tag in (T['structure_type'], T['union_type'], T['enumeration_type']) and c.name \
                    and c.get('byte_size') is not None and not c.has('declaration'):
                seen.setdefault(c.name, []).append(c)
    def shape(c):
        if c.tag == T['enumeration_type']:
            return [(e.name, G.const_int(e.get('const_value'))) for e in c.children if e.tag == T['enumerator']]
        return [c.get('byte_size')] + list(members(c, 0))

    for tag, defs in sorted(seen.items()):
        # a tag of one shape (a header's type in several files counts once)
        if any(shape(d) != shape(defs[0]) for d in defs):
            continue
        c = defs[0]
        if c.tag == T['enumeration_type']:
            for e in c.children:
                if e.tag == T['enumerator']:
                    print('E %s %s %d' % (tag, e.name, (G.const_int(e.get('const_value')) or 0) & 0xFFFFFFFF))
            continue
        print('S %s %d' % (tag, c.get('byte_size')))
        for name, off, width in members(c, 0):
            print('M %s %s %d %d' % (tag, name, off, width))


def vars_of(asm, d, func, fname):
    for c in d.children:
        if c.tag in (T['variable'], T['formal_parameter']) and c.name and not c.has('declaration'):
            loc = G.location(c)
            if loc is None:
                continue
            if loc[0] == 'addr':
                print('V %s %s S 0' % (fname, c.name))
            elif loc[0] == 'reg':
                print('V %s %s R %d' % (fname, c.name, loc[1]))
            else:
                v = C.vfp(loc, func, asm)
                if v is not None:
                    print('V %s %s F %d' % (fname, c.name, v & 0xFFFFFFFF))
        elif c.tag == T['lexical_block']:
            vars_of(asm, c, func, fname)


def functions_of(asm, cu):
    for c in cu.root.children:
        if c.tag == T['subprogram'] and not c.has('declaration') and G.pc_range(c):
            name = asm.func_of_lfb.get(G.pc_range(c)[0])
            params = [p for p in c.children if p.tag == T['formal_parameter']]
            print('F %s %d' % (name, len(params)))
            vars_of(asm, c, c, name)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    elf = os.path.join(out, 'prog-dwarf.elf')
    globals_of(elf)
    lines_of(elf)
    units = []
    for src in open(os.path.join(out, 'sources.txt')).read().split():
        b = os.path.basename(src)[:-2]
        asm = G.AsmFile(os.path.join(out, b + '.s'))
        dw = G.Dwarf(asm)
        units.append(dw.units[0])
        functions_of(asm, dw.units[0])
    types_of(units)


if __name__ == '__main__':
    main()
