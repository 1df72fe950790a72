#!/usr/bin/env python3
"""What the DWARF twin of a fixture program says, as plain lines for the
loaders' tests, read with binutils' own decoders (readelf) only:

  global NAME VALUE                     .symtab globals
  func NAME LOW HIGH PARAMS EXTERNAL    functions with code
  line ADDR LINE                        the line at every instruction address of a function
  struct TAG SIZE                       structures and unions of a tag defined alike wherever
                                        it is defined
  member TAG NAME OFFSET                a member at its byte offset
  bits TAG NAME WORD WIDTH POS          a bit field: the byte offset of its 32-bit word,
                                        its width, its position from the word's low bit
  enum TAG NAME VALUE                   enumerators (of such a tag)
  var LOW SIZE NAME KIND VALUE TSIZE BASE
                                        a parameter or variable of the scope [LOW, LOW+SIZE):
                                        KIND frame (VALUE: offset from the frame register
                                        after the prologue), register or static; TSIZE its
                                        type's size, BASE the base type's name or '-'
  gvar NAME VALUE TSIZE BASE            a global variable
  svar NAME VALUE                       a file's static variable

Usage: twin_facts.py prog-dwarf.elf [readelf]"""
import re
import subprocess
import sys

READELF = sys.argv[2] if len(sys.argv) > 2 else 'mips-linux-gnu-readelf'


def run(*args):
    return subprocess.run([READELF] + list(args), check=True, capture_output=True, text=True).stdout


class Die:
    def __init__(self, off, depth, tag):
        self.off, self.depth, self.tag, self.attrs, self.children, self.parent = off, depth, tag, {}, [], None


def parse_info(text):
    dies, stack, roots = {}, [], []
    die_re = re.compile(r'^\s*<(\d+)><([0-9a-f]+)>: Abbrev Number: (\d+)(?: \((\w+)\))?')
    at_re = re.compile(r'^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*:\s?(.*)$')
    cur = None
    for ln in text.splitlines():
        m = die_re.match(ln)
        if m:
            depth, off, tag = int(m.group(1)), int(m.group(2), 16), m.group(4)
            del stack[depth:]
            if tag is None:             # a null entry
                cur = None
                continue
            d = Die(off, depth, tag)
            dies[off] = d
            if stack:
                d.parent = stack[-1]
                stack[-1].children.append(d)
            else:
                roots.append(d)
            stack.append(d)
            cur = d
            continue
        m = at_re.match(ln)
        if m and cur is not None:
            cur.attrs[m.group(1)] = m.group(2).strip()
    return dies, roots


def sval(v):
    """A name: the text after an indirect string's header."""
    m = re.match(r'\(indirect string, offset: (?:0x[0-9a-f]+|\d+)\): (.*)$', v)
    return m.group(1) if m else v


def ival(v):
    m = re.match(r'(-?(?:0x[0-9a-f]+|\d+))', v)
    return int(m.group(1), 0) if m else None


def ref(v):
    m = re.match(r'<0x([0-9a-f]+)>', v)
    return int(m.group(1), 16) if m else None


class Twin:
    def __init__(self, path):
        self.dies, self.roots = parse_info(run('--debug-dump=info', path))
        self.loclists = self.parse_loc(run('--debug-dump=loc', path))
        self.rows = self.parse_lines(run('--debug-dump=decodedline', path))
        self.syms = run('-sW', path)

    @staticmethod
    def parse_loc(text):
        out, cur = {}, None
        for ln in text.splitlines():
            m = re.match(r'^\s+([0-9a-f]{8}) ([0-9a-f]+) ([0-9a-f]+) \((DW_OP_breg(\d+) \(r\d+\): (-?\d+))\)', ln)
            if m:
                start = int(m.group(1), 16)
                if cur is None:
                    cur = start
                    out[cur] = []
                out[cur].append((int(m.group(2), 16), int(m.group(3), 16), int(m.group(5)), int(m.group(6))))
            elif '<End of list>' in ln:
                cur = None
        return out

    @staticmethod
    def parse_lines(text):
        rows = []
        for ln in text.splitlines():
            parts = ln.split()
            if len(parts) >= 3 and re.match(r'^\d+$', parts[1]) and re.match(r'^0x[0-9a-f]+$', parts[2]):
                rows.append((int(parts[2], 16), int(parts[1])))
        # the last row at an address is the one that holds
        by_addr = {}
        for a, l in rows:
            by_addr[a] = l
        return sorted(by_addr.items())

    def line_at(self, addr):
        best = None
        for a, l in self.rows:
            if a <= addr:
                best = l
            else:
                break
        return best

    def type_of(self, d):
        r = ref(d.attrs.get('DW_AT_type', ''))
        return self.dies.get(r) if r is not None else None

    def strip(self, t):
        while t is not None and t.tag in ('DW_TAG_typedef', 'DW_TAG_const_type', 'DW_TAG_volatile_type'):
            t = self.type_of(t)
        return t

    def size(self, t, depth=0):
        if t is None or depth > 40:
            return 0
        if t.tag in ('DW_TAG_typedef', 'DW_TAG_const_type', 'DW_TAG_volatile_type'):
            return self.size(self.type_of(t), depth + 1)
        if t.tag == 'DW_TAG_pointer_type':
            return 4
        if t.tag == 'DW_TAG_array_type':
            n = self.size(self.type_of(t), depth + 1)
            for s in t.children:
                if s.tag == 'DW_TAG_subrange_type':
                    ub = ival(s.attrs.get('DW_AT_upper_bound', ''))
                    n *= (ub + 1) if ub is not None else 0
            return n
        return ival(t.attrs.get('DW_AT_byte_size', '')) or 0

    def base(self, t):
        t = self.strip(t)
        if t is not None and t.tag == 'DW_TAG_base_type':
            return sval(t.attrs.get('DW_AT_name', '-')).replace(' ', '_')
        return '-'

    def frame_offset(self, func):
        fb = func.attrs.get('DW_AT_frame_base', '')
        m = re.match(r'(0x[0-9a-f]+|\d+) \(location list\)', fb)
        if not m:
            return 0
        ents = self.loclists.get(int(m.group(1), 0), [])
        fp = [e for e in ents if e[2] == 30]
        if fp:
            return fp[0][3]
        return max(ents, key=lambda e: e[1] - e[0])[3] if ents else 0

    def facts(self):
        out = []
        for ln in self.syms.splitlines():
            p = ln.split()
            if len(p) >= 8 and p[4] == 'GLOBAL' and p[6] != 'UND':
                out.append('global %s %s' % (p[7], int(p[1], 16)))
        tags = {}
        for d in self.dies.values():
            if d.tag in ('DW_TAG_structure_type', 'DW_TAG_union_type', 'DW_TAG_enumeration_type') and \
                    'DW_AT_name' in d.attrs:
                tags.setdefault(sval(d.attrs['DW_AT_name']), []).append(d)
        for tag, ds in sorted(tags.items()):
            # A tag defined alike in every unit that has it (a header's) counts once.
            layouts = {tuple(self.layout(tag, d)) for d in ds}
            if len(layouts) == 1:
                out += list(layouts.pop())
        for cu in self.roots:
            for d in cu.children:
                if d.tag == 'DW_TAG_variable':
                    m = re.search(r'DW_OP_addr: ([0-9a-f]+)', d.attrs.get('DW_AT_location', ''))
                    spec = self.dies.get(ref(d.attrs.get('DW_AT_specification', '')) or -1)
                    a = dict(spec.attrs) if spec else {}
                    a.update(d.attrs)
                    if not m or 'DW_AT_name' not in a:
                        continue
                    if 'DW_AT_external' in a:
                        t = self.dies.get(ref(a.get('DW_AT_type', '')) or -1)
                        out.append('gvar %s %d %d %s' % (sval(a['DW_AT_name']), int(m.group(1), 16),
                                                         self.size(t), self.base(t)))
                    else:
                        out.append('svar %s %d' % (sval(a['DW_AT_name']), int(m.group(1), 16)))
                if d.tag == 'DW_TAG_subprogram' and 'DW_AT_low_pc' in d.attrs:
                    self.function(d, out)
        return out

    def layout(self, tag, d):
        out = []
        if d.tag == 'DW_TAG_enumeration_type':
            for e in d.children:
                out.append('enum %s %s %d' % (tag, sval(e.attrs['DW_AT_name']), ival(e.attrs['DW_AT_const_value'])))
            return out
        if 'DW_AT_byte_size' not in d.attrs:
            return out
        out.append('struct %s %d' % (tag, ival(d.attrs['DW_AT_byte_size'])))
        for m in d.children:
            if m.tag != 'DW_TAG_member' or 'DW_AT_name' not in m.attrs:
                continue
            loc = m.attrs.get('DW_AT_data_member_location', '0')
            mm = re.search(r'DW_OP_plus_uconst: (\d+)', loc)
            dml = int(mm.group(1)) if mm else (ival(loc) or 0)
            name = sval(m.attrs['DW_AT_name'])
            if 'DW_AT_bit_size' in m.attrs:
                width = ival(m.attrs['DW_AT_bit_size'])
                absbit = dml * 8 + ival(m.attrs.get('DW_AT_bit_offset', '0'))
                word, inword = absbit // 32 * 4, absbit % 32
                w = min(width, 32)
                pos = 32 - inword - w if inword + w <= 32 else 0
                out.append('bits %s %s %d %d %d' % (tag, name, word, w, pos))
            else:
                out.append('member %s %s %d' % (tag, name, dml))
        return out

    def function(self, f, out):
        lo = ival(f.attrs['DW_AT_low_pc'])
        hi = ival(f.attrs['DW_AT_high_pc'])
        params = sum(1 for c in f.children if c.tag == 'DW_TAG_formal_parameter')
        out.append('func %s %d %d %d %d' % (sval(f.attrs['DW_AT_name']), lo, hi, params,
                                            1 if 'DW_AT_external' in f.attrs else 0))
        for a in range(lo, hi, 4):
            ln = self.line_at(a)
            if ln:
                out.append('line %d %d' % (a, ln))
        fo = self.frame_offset(f)

        def scope(d, slo, shi):
            for c in d.children:
                if c.tag in ('DW_TAG_formal_parameter', 'DW_TAG_variable') and 'DW_AT_name' in c.attrs:
                    loc = c.attrs.get('DW_AT_location', '')
                    t = self.type_of(c)
                    m = re.search(r'DW_OP_fbreg: (-?\d+)', loc)
                    if m:
                        kind, value = 'frame', int(m.group(1)) + fo
                    else:
                        m = re.search(r'DW_OP_addr: ([0-9a-f]+)', loc)
                        if m:
                            kind, value = 'static', int(m.group(1), 16)
                        else:
                            m = re.search(r'DW_OP_reg(\d+)', loc)
                            if not m:
                                continue
                            kind, value = 'register', int(m.group(1))
                    out.append('var %d %d %s %s %d %d %s' % (slo, shi - slo, sval(c.attrs['DW_AT_name']), kind,
                                                             value & 0xffffffff, self.size(t), self.base(t)))
                elif c.tag == 'DW_TAG_lexical_block':
                    if 'DW_AT_low_pc' in c.attrs:
                        blo = ival(c.attrs['DW_AT_low_pc'])
                        scope(c, blo, ival(c.attrs['DW_AT_high_pc']))
                    else:
                        scope(c, slo, shi)
        scope(f, lo, hi)


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    print('\n'.join(Twin(sys.argv[1]).facts()))
