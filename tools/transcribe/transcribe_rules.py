#!/usr/bin/env python3
"""Turns the country rule tables (markdown text) into rule-sheet builder code.

Usage: transcribe_rules.py RULES.md FIRST_LINE LAST_LINE > out.cpp.inc

Reads the "**Country N, Name (CODE)**" blocks between the two line numbers: the
lettered parameter sets ("- A: detector k / h / c / g / e; ocr kinds 1|4; slot 0:
v (t0, t1, t2); ..."), the template tables (a table after "Second template list:"
opens a new sheet table) and the add lines, and prints one builder per country in
the notation of countries/qzRuleSheet.h. Lines it cannot read are printed as
"#error" so that nothing is dropped silently.
"""
import re
import sys

BLOCKS = {'ocr', 'countryClassifier', 'regionClassifier', 'countryRegionClassifier',
          'plateTypeClassifier', 'gulfClassifier'}
MASKS = {
    'none': 'kAdvNone', '{country}': 'kAdvCountry', '{state}': 'kAdvState',
    '{type}': 'kAdvType', '{country, state}': 'kAdvCountryState',
    '{state, type}': 'kAdvStateType', '{country, state, type}': 'kAdvAll',
}
SUBMODES = {'{0}': 'kSubMode0', '{1}': 'kSubMode1', '{3}': 'kSubMode3', '{7}': 'kSubMode7',
            '{0, 2}': 'kSubModes0And2', '{0, 3}': 'kSubModes0And3', '{0, 7}': 'kSubModes0And7'}


def fnum(s):
    s = s.strip()
    return s + ('f' if '.' in s else '.0f')


def lst(s):
    return '{' + ', '.join(x.strip() for x in s.split(',')) + '}'


def set_line(letter, body):
    out = ["  s.set('%s')" % letter]
    for part in [p.strip() for p in body.split(';') if p.strip()]:
        m = re.match(r'detector (\S+) / (\S+) / (\S+) / (\S+) / (\S+)$', part)
        if m:
            k, h, c, g, e = m.groups()
            out.append('.detector(%s, %s, %s, %s, %s)' % (k, h, fnum(c), fnum(g), fnum(e)))
            continue
        m = re.match(r'(\w+) kinds ([\d|]+)$', part)
        if m and m.group(1) in BLOCKS:
            out.append('.%s(%s)' % (m.group(1), m.group(2).replace('|', ' | ')))
            continue
        m = re.match(r'slot (\d): (\S+) \((\S+), (\S+), (\S+)\)$', part)
        if m:
            i, v, a, b, c = m.groups()
            out.append('.slot(%s, %s, %s, %s, %s)' % (i, fnum(v), fnum(a), fnum(b), fnum(c)))
            continue
        out.append('\n#error cannot read "%s"\n' % part)
    return '\n      '.join([out[0] + out[1]] + out[2:]) + ';' if len(out) > 1 else out[0] + ';'


def row_line(cells):
    prof, back, speed, opt, fine, dev, letter = cells
    if dev == 'standard':
        dev_c = 'kStandard'
    else:
        m = re.match(r'(\d+): (.*)$', dev)
        dev_c = '{{%s, %s}}' % (m.group(1), lst(m.group(2))) if m else '#error ' + dev
    return "  s.row(%s, %s, %s, %s, %s, %s, '%s');" % (lst(prof), lst(back), lst(speed),
                                                     lst(opt), lst(fine), dev_c, letter)


def add_line(text, tables):
    m = re.search(r'sub-modes (\{[^}]*\}) and advanced features (none|\{[^}]*\})', text)
    if not m:
        return '#error cannot read add line "%s"' % text
    sub = SUBMODES.get(m.group(1), '{%s}' % m.group(1)[1:-1])
    mask = MASKS.get(m.group(2), '#error ' + m.group(2))
    rng = ''
    r = re.search(r'(?:Rows|Templates|rows|templates) (\d+) to (\d+)', text)
    if r:
        rng = ', rows(%s, %s)' % r.groups()
    r = re.search(r'(?:Template|Row|template|row) (\d+)[,\s]', text)
    if r:
        rng = ', rows(%s, %s)' % (r.group(1), r.group(1))
    if 'second template list' in text:
        rng = ', tableRows(2)'
    return '  s.add(%s, %s%s);' % (sub, mask, rng)


def main():
    lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
    first, last = int(sys.argv[2]), int(sys.argv[3])
    current = None
    for line in lines[first - 1:last]:
        m = re.match(r'\*\*Country (\d+), (\w+) \((\w+)\)\*\*', line)
        if m:
            if current:
                print('  storeRules(s.build());\n}\n')
            cid, name, code = m.groups()
            current = cid
            print('// %s (%s)' % (name, code))
            print('void QzCountryRulesDB::add%sRules() {' % name)
            print('  QzRuleSheet s(%s, defaultParams);' % cid)
            tables = 0
            continue
        if current is None:
            continue
        m = re.match(r'- ([A-Z]): (detector .*)$', line)
        if m:
            print(set_line(m.group(1), m.group(2).rstrip('.')))
            continue
        if line.startswith('| # |'):
            tables += 1
            if tables > 1:
                print('  s.table();')
            print('  //    profiles, backends, speeds, opt levels, fine-tune, device kinds, set')
            continue
        m = re.match(r'\| \d+ \|(.*)\|$', line)
        if m:
            print(row_line([c.strip() for c in m.group(1).split('|')]))
            continue
        if 'sub-modes {' in line and 'advanced features' in line:
            print(add_line(line, tables))
            continue
    if current:
        print('  storeRules(s.build());\n}')


if __name__ == '__main__':
    main()
