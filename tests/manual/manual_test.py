#!/usr/bin/env python3
"""The user manual: the built PDF reads back through poppler with its sections, contents and page
numbers, its text stays on the page, and scripts/make_manual.py refuses bad sources cleanly.

Environment: QUORIN_MANUAL_PDF (the built manual), QUORIN_SOURCE_DIR (the repository)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get('QUORIN_SOURCE_DIR',
                            os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
MANUAL_PDF = os.environ.get('QUORIN_MANUAL_PDF', '')
SCRIPT = os.path.join(SOURCE_DIR, 'scripts', 'make_manual.py')

SECTIONS = ['About Quorin', 'Starting Quorin', 'The main window', 'The menus', 'Film type',
            'Prescan', 'Working with crops', 'The Frame settings window', 'Image adjustment',
            'Preferences', 'File names and scan setup', 'Scanning', 'Infrared dust removal',
            'The Thumbnails window', 'Updates', 'Troubleshooting']
PAGE_W, PAGE_H = 595.0, 842.0


def run(args):
    return subprocess.run(args, capture_output=True, text=True, encoding='utf-8')


def pdfinfo(path):
    r = run(['pdfinfo', path])
    return r, dict(line.split(':', 1) for line in r.stdout.splitlines() if ':' in line)


def pages_text(path):
    r = run(['pdftotext', '-layout', path, '-'])
    assert r.returncode == 0, r.stderr
    return r.stdout.split('\f')[:-1]


def word_boxes(path):
    r = run(['pdftotext', '-bbox', path, '-'])
    assert r.returncode == 0, r.stderr
    return [(float(a), float(b), float(c), float(d), w) for a, b, c, d, w in re.findall(
        r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
        r.stdout)]


class PdfChecks(unittest.TestCase):
    def setUp(self):
        for tool in ('pdfinfo', 'pdftotext'):
            self.assertTrue(shutil.which(tool), '%s is missing: run scripts/deps.sh' % tool)

    def assert_clean_pdf(self, path, min_pages):
        r, info = pdfinfo(path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, '', 'poppler complains about the file structure')
        self.assertGreaterEqual(int(info['Pages']), min_pages)
        self.assertIn('A4', info['Page size'])
        return info

    def assert_page_feet(self, path):
        pages = pages_text(path)
        for n, text in enumerate(pages, 1):
            self.assertIn('Page %d of %d' % (n, len(pages)), text, 'page %d' % n)

    def assert_inside_margins(self, path):
        boxes = word_boxes(path)
        self.assertTrue(boxes)
        for x0, y0, x1, y1, w in boxes:
            self.assertGreaterEqual(x0, 40, w)
            self.assertLessEqual(x1, PAGE_W - 40, w)
            self.assertGreaterEqual(y0, 30, w)
            self.assertLessEqual(y1, PAGE_H - 30, w)


class BuiltManual(PdfChecks):
    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.isfile(MANUAL_PDF), 'no manual at %r' % MANUAL_PDF)
        self.assertTrue(MANUAL_PDF.endswith(os.path.join('manual', 'Quorin-EN.pdf')))

    def test_reads_back_with_title_sections_and_page_numbers(self):
        info = self.assert_clean_pdf(MANUAL_PDF, 4)
        self.assertEqual(info['Title'].strip(), 'Quorin User Manual')
        text = '\n'.join(pages_text(MANUAL_PDF))
        lines = [line.strip() for line in text.splitlines()]
        for title in SECTIONS:
            self.assertTrue(title in lines, 'no heading "%s"' % title)
        self.assert_page_feet(MANUAL_PDF)

    def test_contents_name_the_page_of_each_section(self):
        pages = pages_text(MANUAL_PDF)
        contents = re.findall(r'^\s+(\S.*?\S)\s{2,}(\d+)\s*$', pages[0], re.M)
        self.assertLessEqual(set(SECTIONS), {t for t, _ in contents})
        for title, page in contents:
            on_page = [line.strip() for line in pages[int(page) - 1].splitlines()]
            self.assertTrue(title in on_page, '"%s" is not on page %s' % (title, page))

    def test_text_stays_inside_the_page(self):
        self.assert_inside_margins(MANUAL_PDF)


class Script(PdfChecks):
    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix='manual_test_')
        self.addCleanup(shutil.rmtree, self.dir)

    def make(self, source, out='out.pdf'):
        src = os.path.join(self.dir, 'in.md')
        with open(src, 'w', encoding='utf-8') as f:
            f.write(source)
        dst = os.path.join(self.dir, out)
        return run([sys.executable, SCRIPT, src, dst]), dst

    def test_long_words_lists_and_page_breaks_fit_the_page(self):
        long_path = '/very/long/' + 'folder_name/' * 14 + 'Quorin-EN.pdf'
        body = ['# T', '## One', 'A path: `%s` and **%s** end.' % (long_path, 'bold' * 30),
                'Signs: 90\u00b0 left, 6 \u00d7 7, caf\u00e9, \u201cquoted\u201d \u2013 dash.']
        for n in range(60):
            body += ['- item %d with enough words to wrap around the end of one line of the page '
                     'at the body size %d' % (n, n),
                     '  continued on an indented line', '']
        body += ['\\pagebreak', '## Two', 'Last.']
        r, dst = self.make('\n'.join(body) + '\n')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assert_clean_pdf(dst, 3)
        self.assert_inside_margins(dst)
        self.assert_page_feet(dst)
        pages = pages_text(dst)
        joined = ''.join(''.join(p.split()) for p in pages)
        self.assertIn(long_path, joined)                  # cut across lines, nothing lost
        self.assertIn('90\u00b0left,6\u00d77,caf\u00e9,\u201cquoted\u201d\u2013dash.', joined)
        self.assertIn('item 59 with', '\n'.join(pages))
        self.assertIn('continued on an indented line', pages[1] + pages[2])
        self.assertEqual([line.strip() for line in pages[-1].splitlines() if line.strip()][0], 'Two')

    def test_bad_sources_fail_with_the_line_and_keep_the_old_file(self):
        cases = [
            ('# T\n\nfine\nan arrow \u2192 here\n', 'line 4'),
            ('# T\n## S\n\u4e2d\n', 'line 3'),
            ('## no title\ntext\n', 'no title'),
            ('# T\n# Again\n', 'line 2'),
        ]
        for source, message in cases:
            with self.subTest(message=message):
                old = os.path.join(self.dir, 'old.pdf')
                with open(old, 'wb') as f:
                    f.write(b'previous manual')
                r, dst = self.make(source, 'old.pdf')
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)
                self.assertNotIn('Traceback', r.stderr)
                with open(old, 'rb') as f:
                    self.assertEqual(f.read(), b'previous manual')
                self.assertEqual(sorted(os.listdir(self.dir)), ['in.md', 'old.pdf'])


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
