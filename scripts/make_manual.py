#!/usr/bin/env python3
"""Turns the user manual (docs/manual.md) into a PDF file with the standard PDF fonts.

    scripts/make_manual.py SOURCE.md OUTPUT.pdf

The source is a small subset of Markdown:
    # Title                 the document title (first heading only)
    ## Section, ### Topic   headings; sections are listed in the contents and the outline
    - item, 1. item         list items; indented lines continue the item
    plain lines             paragraphs, joined and wrapped
    `code`, **bold**        inline fonts
A line holding only "\\pagebreak" starts a new page.

The text must be ASCII or WinAnsi (Windows-1252) characters. Anything else stops the run with the
line number, and the output file is only replaced once the whole PDF is written.
"""
import os
import re
import sys
import zlib

# Advance widths (1/1000 em) of the base-14 fonts, WinAnsi codes 32..126.
_HELV = [278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
         556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
         1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
         667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
         333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
         556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584]
_HELV_BOLD = [278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,
              556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,
              975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,
              667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,
              333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,
              611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584]
# The few codes above 126 the manual uses; others fall back to a wide average.
_HELV_HIGH = {0x85: 1000, 0x91: 222, 0x92: 222, 0x93: 333, 0x94: 333, 0x95: 350, 0x96: 556,
              0x97: 1000, 0xA0: 278, 0xA9: 737, 0xB0: 400, 0xB5: 556, 0xD7: 584, 0xE9: 556}
_HELV_BOLD_HIGH = {0x85: 1000, 0x91: 278, 0x92: 278, 0x93: 500, 0x94: 500, 0x95: 350,
                   0x96: 556, 0x97: 1000, 0xA0: 278, 0xA9: 737, 0xB0: 400, 0xB5: 611, 0xD7: 584,
                   0xE9: 556}

# Font keys: resource name, base font, widths.
FONTS = {
    'body': ('F1', 'Helvetica'),
    'bold': ('F2', 'Helvetica-Bold'),
    'code': ('F3', 'Courier'),
}

PAGE_W, PAGE_H = 595.0, 842.0          # A4 in points
MARGIN_L, MARGIN_R = 62.0, 62.0
MARGIN_TOP, MARGIN_BOTTOM = 64.0, 72.0
TEXT_W = PAGE_W - MARGIN_L - MARGIN_R
BODY_SIZE, BODY_LEAD = 10.5, 14.5
LIST_INDENT = 16.0
HEADINGS = {1: (20.0, 28.0, 0.0), 2: (14.0, 19.0, 12.0), 3: (11.5, 16.0, 8.0)}  # size, lead, space before


class ManualError(Exception):
    pass


def char_width(font, code):
    if font == 'code':
        return 600
    low, high = (_HELV_BOLD, _HELV_BOLD_HIGH) if font == 'bold' else (_HELV, _HELV_HIGH)
    if 32 <= code <= 126:
        return low[code - 32]
    return high.get(code, 556)


def text_width(font, data, size):
    return sum(char_width(font, c) for c in data) * size / 1000.0


def encode(text, lineno):
    try:
        return text.encode('cp1252')
    except UnicodeEncodeError as e:
        bad = text[e.start]
        raise ManualError('line %d: the character %r (U+%04X) has no WinAnsi code'
                          % (lineno, bad, ord(bad)))


# --- source parsing

INLINE = re.compile(r'(`[^`]+`|\*\*[^*]+\*\*)')


def inline_runs(text, lineno, base='body'):
    """Splits a paragraph into (font, bytes) runs for `code` and **bold** spans."""
    runs = []
    for part in INLINE.split(text):
        if not part:
            continue
        if part.startswith('`') and part.endswith('`') and len(part) > 2:
            runs.append(('code', encode(part[1:-1], lineno)))
        elif part.startswith('**') and part.endswith('**') and len(part) > 4:
            runs.append(('bold', encode(part[2:-2], lineno)))
        else:
            runs.append((base, encode(part, lineno)))
    return runs


def parse(source):
    """Returns (title, blocks); a block is ('h', level, text, lineno), ('p', text, lineno),
    ('li', marker, text, lineno) or ('pagebreak',)."""
    title = None
    blocks = []
    current = None      # the paragraph or list item being collected

    def flush():
        nonlocal current
        if current is not None:
            blocks.append(tuple(current))
            current = None

    for lineno, raw in enumerate(source.splitlines(), 1):
        line = raw.rstrip()
        stripped = line.strip()
        if not stripped:
            flush()
            continue
        encode(stripped, lineno)        # names the very line of a bad character
        if stripped == '\\pagebreak':
            flush()
            blocks.append(('pagebreak',))
            continue
        m = re.match(r'^(#{1,3})\s+(.*)$', line)
        if m:
            flush()
            level = len(m.group(1))
            text = m.group(2).strip()
            encode(text, lineno)
            if level == 1:
                if title is not None:
                    raise ManualError('line %d: a second title; use ## for sections' % lineno)
                title = text
            else:
                blocks.append(('h', level, text, lineno))
            continue
        m = re.match(r'^(-|\d+\.)\s+(.*)$', line)
        if m:
            flush()
            marker = '\u2022' if m.group(1) == '-' else m.group(1)
            current = ['li', marker, m.group(2).strip(), lineno]
            continue
        if current is not None and current[0] == 'li' and not raw.startswith((' ', '\t')):
            flush()
        if current is None:
            current = ['p', stripped, lineno]
        else:
            current[-2] += ' ' + stripped
    flush()
    if title is None:
        raise ManualError('the source has no title line ("# ...")')
    return title, blocks


# --- line breaking

def wrap(runs, width, size):
    """Breaks runs into lines no wider than `width`; returns lists of (font, bytes) runs.
    A word wider than a line is cut between characters."""
    words = []          # each word: list of (font, bytes); spaces are separate entries
    for font, data in runs:
        for piece in re.split(rb'( )', data):
            if piece == b'':
                continue
            if piece == b' ':
                words.append(None)
            elif words and words[-1] is not None:
                words[-1].append((font, piece))      # a font change inside one word
            else:
                words.append([(font, piece)])
    lines, line, line_w = [], [], 0.0
    space_pending = False
    for word in words:
        if word is None:
            space_pending = bool(line)
            continue
        w = sum(text_width(f, d, size) for f, d in word)
        sp = text_width('body', b' ', size) if space_pending else 0.0
        if line and line_w + sp + w > width:
            lines.append(line)
            line, line_w, sp = [], 0.0, 0.0
        if not line and w > width:
            # cut the word into pieces that fit
            for font, data in word:
                for c in data:
                    cw = char_width(font, c) * size / 1000.0
                    if line and line_w + cw > width:
                        lines.append(line)
                        line, line_w = [], 0.0
                    _append(line, font, bytes([c]))
                    line_w += cw
            space_pending = False
            continue
        if sp:
            _append(line, 'body', b' ')
            line_w += sp
        for font, data in word:
            _append(line, font, data)
        line_w += w
        space_pending = False
    if line:
        lines.append(line)
    return lines


def _append(line, font, data):
    if line and line[-1][0] == font:
        line[-1] = (font, line[-1][1] + data)
    else:
        line.append((font, data))


# --- page layout

class Page:
    def __init__(self):
        self.ops = []        # (x, y, font, size, bytes)
        self.links = []      # (rect, target section index)


class Layout:
    def __init__(self):
        self.pages = []
        self.y = 0.0
        self.new_page()

    def new_page(self):
        self.pages.append(Page())
        self.y = PAGE_H - MARGIN_TOP

    def room(self):
        return self.y - MARGIN_BOTTOM

    def ensure(self, height):
        if self.room() < height:
            self.new_page()

    def line(self, x, runs, size, lead):
        self.y -= lead
        for font, data in runs:
            self.pages[-1].ops.append((x, self.y, font, size, data))
            x += text_width(font, data, size)


def layout(title, blocks, toc_pages=None):
    """Lays the manual out; returns (pages, section list [(text, page index, y)]).
    `toc_pages` gives the page of each section for the contents (None on the first pass)."""
    lay = Layout()
    sections = [b for b in blocks if b[0] == 'h' and b[1] == 2]

    # Title block and contents on the first page.
    size, lead, _ = HEADINGS[1]
    lay.line(MARGIN_L, [('bold', encode(title, 1))], size, lead)
    lay.y -= 10
    lay.line(MARGIN_L, [('bold', b'Contents')], HEADINGS[3][0], HEADINGS[3][1])
    lay.y -= 2
    for i, (_, _, text, lineno) in enumerate(sections):
        lay.ensure(BODY_LEAD)
        label = encode(text, lineno)
        number = b'%d' % (toc_pages[i] + 1) if toc_pages else b'0'
        nw = text_width('body', number, BODY_SIZE)
        lay.line(MARGIN_L + 10, [('body', label)], BODY_SIZE, BODY_LEAD)
        lay.pages[-1].ops.append((PAGE_W - MARGIN_R - nw, lay.y, 'body', BODY_SIZE, number))
        lay.pages[-1].links.append(((MARGIN_L, lay.y - 3, PAGE_W - MARGIN_R, lay.y + BODY_SIZE), i))
    lay.y -= 8

    found = []
    previous = None
    for block in blocks:
        kind = block[0]
        if previous == 'li' and kind != 'li':
            lay.y -= 4          # a little air after a list
        previous = kind
        if kind == 'pagebreak':
            if lay.y < PAGE_H - MARGIN_TOP:
                lay.new_page()
        elif kind == 'h':
            _, level, text, lineno = block
            size, lead, before = HEADINGS[level]
            lines = wrap([('bold', encode(text, lineno))], TEXT_W, size)
            # keep a heading with at least two lines of what follows
            at_top = lay.y >= PAGE_H - MARGIN_TOP
            need = (0 if at_top else before) + lead * len(lines) + 2 * BODY_LEAD + 4
            if lay.room() < need:
                lay.new_page()
            elif not at_top:
                lay.y -= before
            if level == 2:
                found.append((text, len(lay.pages) - 1, lay.y))
            for ln in lines:
                lay.line(MARGIN_L, ln, size, lead)
            lay.y -= 3
        elif kind == 'p':
            _, text, lineno = block
            for ln in wrap(inline_runs(text, lineno), TEXT_W, BODY_SIZE):
                lay.ensure(BODY_LEAD)
                lay.line(MARGIN_L, ln, BODY_SIZE, BODY_LEAD)
            lay.y -= 6
        elif kind == 'li':
            _, marker, text, lineno = block
            mark = encode(marker, lineno)
            indent = MARGIN_L + LIST_INDENT + (6 if marker != '\u2022' else 0)
            lines = wrap(inline_runs(text, lineno), PAGE_W - MARGIN_R - indent, BODY_SIZE)
            for n, ln in enumerate(lines):
                lay.ensure(BODY_LEAD)
                lay.line(indent, ln, BODY_SIZE, BODY_LEAD)
                if n == 0:
                    mw = text_width('body', mark, BODY_SIZE)
                    lay.pages[-1].ops.append((indent - 6 - mw, lay.y, 'body', BODY_SIZE, mark))
            lay.y -= 3
    return lay.pages, found


# --- PDF output

def pdf_string(data):
    out = bytearray(b'(')
    for c in data:
        if c in b'()\\':
            out += b'\\' + bytes([c])
        elif 32 <= c <= 126:
            out.append(c)
        else:
            out += b'\\%03o' % c
    out += b')'
    return bytes(out)


def fmt(v):
    s = ('%.2f' % v).rstrip('0').rstrip('.')
    return s if s not in ('', '-0') else '0'


def page_stream(page, number, count, title):
    out = [b'BT']
    for x, y, font, size, data in page.ops:
        out.append(b'/%s %s Tf 1 0 0 1 %s %s Tm %s Tj' % (
            FONTS[font][0].encode(), fmt(size).encode(), fmt(x).encode(), fmt(y).encode(),
            pdf_string(data)))
    # running foot: title left, page number right, below a thin rule
    foot_y = MARGIN_BOTTOM - 34
    label = b'Page %d of %d' % (number, count)
    lw = text_width('body', label, 8.5)
    out.append(b'/F1 8.5 Tf 1 0 0 1 %s %s Tm %s Tj' % (
        fmt(MARGIN_L).encode(), fmt(foot_y).encode(), pdf_string(title)))
    out.append(b'1 0 0 1 %s %s Tm %s Tj' % (
        fmt(PAGE_W - MARGIN_R - lw).encode(), fmt(foot_y).encode(), pdf_string(label)))
    out.append(b'ET')
    out.append(b'0.6 G 0.5 w %s %s m %s %s l S' % (
        fmt(MARGIN_L).encode(), fmt(foot_y + 11).encode(),
        fmt(PAGE_W - MARGIN_R).encode(), fmt(foot_y + 11).encode()))
    return b'\n'.join(out) + b'\n'


def write_pdf(title, pages, sections):
    objects = {}        # number -> bytes
    n_catalog, n_pages, n_info, n_outlines = 1, 2, 3, 4
    font_numbers = {}
    next_n = 5
    for key in FONTS:
        font_numbers[key] = next_n
        objects[next_n] = (b'<< /Type /Font /Subtype /Type1 /BaseFont /%s '
                           b'/Encoding /WinAnsiEncoding >>' % FONTS[key][1].encode())
        next_n += 1
    fonts = b' '.join(b'/%s %d 0 R' % (FONTS[k][0].encode(), n) for k, n in font_numbers.items())
    page_numbers = []
    for _ in pages:
        page_numbers.append(next_n)
        next_n += 2                         # page, then its content stream
    title_bytes = encode(title, 1)
    for i, page in enumerate(pages):
        n_page = page_numbers[i]
        annots = []
        for rect, target in page.links:
            _, tpage, ty = sections[target]
            annots.append(b'<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [%s] '
                          b'/Dest [%d 0 R /XYZ 0 %s null] >>' % (
                              b' '.join(fmt(v).encode() for v in rect), page_numbers[tpage],
                              fmt(ty + 20).encode()))
        annot_part = b' /Annots [%s]' % b' '.join(annots) if annots else b''
        objects[n_page] = (b'<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %s %s] '
                           b'/Resources << /Font << %s >> >> /Contents %d 0 R%s >>' % (
                               n_pages, fmt(PAGE_W).encode(), fmt(PAGE_H).encode(), fonts,
                               n_page + 1, annot_part))
        body = zlib.compress(page_stream(page, i + 1, len(pages), title_bytes), 9)
        objects[n_page + 1] = (b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(body)
                               + body + b'\nendstream')
    objects[n_pages] = b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
        b' '.join(b'%d 0 R' % n for n in page_numbers), len(pages))
    # outline: one entry per section
    outline_numbers = list(range(next_n, next_n + len(sections)))
    for i, (text, tpage, ty) in enumerate(sections):
        fields = [b'/Title %s' % pdf_string(encode(text, 1)), b'/Parent %d 0 R' % n_outlines,
                  b'/Dest [%d 0 R /XYZ 0 %s null]' % (page_numbers[tpage], fmt(ty + 20).encode())]
        if i > 0:
            fields.append(b'/Prev %d 0 R' % outline_numbers[i - 1])
        if i + 1 < len(sections):
            fields.append(b'/Next %d 0 R' % outline_numbers[i + 1])
        objects[outline_numbers[i]] = b'<< ' + b' '.join(fields) + b' >>'
    if sections:
        objects[n_outlines] = b'<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>' % (
            outline_numbers[0], outline_numbers[-1], len(sections))
    else:
        objects[n_outlines] = b'<< /Type /Outlines /Count 0 >>'
    objects[n_catalog] = (b'<< /Type /Catalog /Pages %d 0 R /Outlines %d 0 R '
                          b'/PageMode /UseOutlines >>' % (n_pages, n_outlines))
    objects[n_info] = b'<< /Title %s /Producer (Quorin make_manual.py) >>' % pdf_string(title_bytes)

    count = max(objects) + 1
    out = bytearray(b'%PDF-1.4\n%\xe2\xe3\xcf\xd3\n')
    offsets = [0] * count
    for n in range(1, count):
        offsets[n] = len(out)
        out += b'%d 0 obj\n' % n + objects[n] + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % count
    for n in range(1, count):
        out += b'%010d 00000 n \n' % offsets[n]
    out += b'trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (
        count, n_catalog, n_info, xref)
    return bytes(out)


def build(source_text):
    title, blocks = parse(source_text)
    # Two passes: the contents need the page of every section, and the contents' own length
    # does not depend on the numbers it shows.
    pages, sections = layout(title, blocks)
    pages, sections2 = layout(title, blocks, [s[1] for s in sections])
    if [s[1] for s in sections] != [s[1] for s in sections2]:
        raise ManualError('the contents moved a section to another page')
    return write_pdf(title, pages, sections2)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write('usage: make_manual.py SOURCE.md OUTPUT.pdf\n')
        return 2
    src, dst = argv[1], argv[2]
    try:
        with open(src, encoding='utf-8') as f:
            text = f.read()
        data = build(text)
    except (OSError, UnicodeDecodeError) as e:
        sys.stderr.write('make_manual: cannot read %s: %s\n' % (src, e))
        return 1
    except ManualError as e:
        sys.stderr.write('make_manual: %s: %s\n' % (src, e))
        return 1
    folder = os.path.dirname(os.path.abspath(dst))
    os.makedirs(folder, exist_ok=True)
    tmp = dst + '.part'
    try:
        with open(tmp, 'wb') as f:
            f.write(data)
        os.replace(tmp, dst)
    except OSError as e:
        sys.stderr.write('make_manual: cannot write %s: %s\n' % (dst, e))
        try:
            os.unlink(tmp)
        except OSError:
            pass
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
