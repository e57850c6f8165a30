#!/usr/bin/env python3
"""Generates the per-model data folders under data/: the tuning INI files and the film terms.

Usage: scripts/gen_model_data.py [--film-terms-only] [DATA_DIR]   (default: data/ beside this
script's folder)

The tuning INI files are kept in the repository (data/KVxx/); the film terms are not: the build runs
this script with --film-terms-only into the program folder's data/.

Film terms (".ft", three interleaved 65536-entry curves) are written once into data/FilmTerms/
(standard names) and data/FilmTerms/Catalogue/ (catalogue films); every model folder links to them
("KVxx/<name>.ft" and "KVxx/TB2 FilmTerm/<name>.ft"), so the 17 folders share one copy.

The model behind the curves (x = input sample / 65535, y = output sample / 65535):

* Scanner samples are display-encoded: x = (g T)^(1 / 2.2), T the film's transmittance and g the
  scanner's per-channel film-base gain, which brings the clear base to 90 % of full scale and so
  already takes out most of a negative's orange mask (the balance step normalises the rest).
* A negative's density above its base is d = log10(b / x^2.2), b the (gained) base transmittance.
  The film's characteristic curve is taken as straight over the scene's range:
  d = gamma * (log10 E - log10 E_black), gamma about 0.6 (0.60, 0.62, 0.66 for the red, green and
  blue dye layers) and a scene of 2.5 decades, so the scene's log exposure normalised to 0..1 is
  u = d / (2.5 * gamma).
* The positive is a print-like rendering of u: a logistic S-curve P(u) (contrast k = 4, fixed at 0
  and 1) raised to a power chosen so that an 18 % grey prints at 46 % (sRGB mid-grey).
* "Generic Negative": runs after the balance step, which has stretched each channel between the
  picture's densest level (0) and its base (1); the stretch is undone taking the densest level as
  gamma x 1.8 decades (a typical picture's range) above the base, then b = 1 and the same gamma
  (0.62) serves all channels.
  "Default Negative" runs without the balance: b = 0.9 (the gained base) and the dye layers'
  own gammas. "_Red" / "_Blue": for pictures whose mean colour is red / blue, that channel's
  contrast is lowered 6 % so the dominant colour is not pushed further. "_Default": neutral.
  "_OverExpo": a dense (over-exposed) negative: the same curve with the output above the grey
  point reshaped by a power 1.3 on its share of that range, steepest near white, which pulls
  apart the highlights that a dense negative's shoulder crowds together. Grey and the tones below
  it are those of the plain term: the balance has already stretched the negative between its own
  clip levels, and the over-exposure test also flags normal negatives of full-range scenes (their
  highlights crowd at the dense end whatever the exposure), which must not lose their shadows.
  "Generic B&W": a black-and-white negative (b = 1, gamma 0.65), one curve for all channels.
* Slides are positive and already display-encoded: "Generic Positive" is a neutral rendering, a
  mild S-curve (k = 2.5 at 60 % strength), equal channels. "Default Positive" (no balance ran)
  also lifts the black point by 2 % of full scale. The second-pass terms are near identity:
  "Generic Positive 2" a gentle S (k = 1.5, half strength), "Default Positive 2" a firmer one
  (k = 2.5, 60 %). "Dark BW" deepens a black-and-white picture (power 1.15).
* Catalogue films (applied after the generic conversion) are small per-film corrections: a
  per-channel power near 1 (the film's colour character) and an S-curve whose strength falls with
  film speed. "Generic Positive" / "Generic Negative" in the catalogue are identities.
"""
import math
import os
import re
import sys

N = 65536
TOP = 65535.0

MODEL_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "imageproc", "model_facts.cpp")


def model_folders(table_path=MODEL_TABLE):
    """The data folders the model table names (a row's folder, V2 tuning folder and auto-crop
    folder), and the folders of the rows with the V3 balance, read from the table's source so a
    model is still added by one row there."""
    with open(table_path, encoding="utf-8") as f:
        text = f.read()
    # Named flag sets: a set counts as V3 when it holds BalanceV3 itself or another V3 set.
    v3_names = {"BalanceV3"}
    for name, value in re.findall(r"constexpr uint64_t (\w+) = ([^;]+);", text):
        if set(re.findall(r"\w+", value)) & v3_names:
            v3_names.add(name)
    start = text.find("kRows[] = {")
    end = text.find("\n};", start)
    if start < 0 or end < 0:
        sys.exit(f"gen_model_data: no model rows in {table_path}")
    row = re.compile(r'\{\s*(\d+),\s*"([^"]+)",\s*(nullptr|"[^"]+"),\s*(nullptr|"[^"]+"),(.*?)\},?\s*(?=\{\s*\d+,|$)',
                     re.S)
    folders, v3 = set(), set()
    for _code, folder, tuning, crop, rest in row.findall(text[start + len("kRows[] = {"):end]):
        folders.add(folder)
        folders.update(f.strip('"') for f in (tuning, crop) if f != "nullptr")
        if set(re.findall(r"\w+", rest)) & v3_names:
            v3.add(folder)
    if not folders:
        sys.exit(f"gen_model_data: no model rows in {table_path}")
    return sorted(folders), v3


def logistic_s(u, k):
    if k <= 0:
        return u
    s = lambda t: 1.0 / (1.0 + math.exp(-t))
    lo, hi = s(-k / 2), s(k / 2)
    return (s(k * (u - 0.5)) - lo) / (hi - lo)


def clamp01(v):
    return 0.0 if v < 0 else 1.0 if v > 1 else v


def print_curve(k=4.0, decades=2.5):
    grey_u = (math.log10(0.18) + decades) / decades
    power = math.log(0.46) / math.log(logistic_s(grey_u, k))
    return lambda u: logistic_s(clamp01(u), k) ** power


def negative(bases, gammas, scene_decades=2.5, base_shift=0.0, balanced=False):
    pc = print_curve(decades=scene_decades)

    def make(c):
        b, g = bases[c], gammas[c]
        # After the balance, 0 is the densest level of the picture (the scene's white) and 1 the
        # base: undo that stretch, taking the densest level as gamma x decades above the base.
        lo = (10 ** (-g * scene_decades)) ** (1 / 2.2) if balanced else 0.0

        def f(x):
            t = max(lo + (1 - lo) * x, 1e-4) ** 2.2
            d = max(0.0, math.log10(b / t) - base_shift)
            return pc(d / (g * scene_decades))
        return f
    return [make(c) for c in range(3)]


def over_exposed(curves, grey=0.46, shoulder=1.3):
    """A dense negative's version of `curves`: the output above the grey point gets a power
    `shoulder` on its share of the range above grey (steepest near white), pulling apart the
    highlights the film's shoulder crowds in an over-exposed negative; grey and everything below
    it are unchanged, so a normal negative that the over-exposure test flags keeps its shadows."""
    def make(f):
        def g(x):
            y = f(x)
            if y <= grey:
                return y
            w = (y - grey) / (1 - grey)
            return grey + (1 - grey) * w ** shoulder
        return g
    return [make(f) for f in curves]


def positive(k, lift=0.0, strength=0.6):
    def f(x):
        x = clamp01((x - lift) / (1 - lift)) if lift else x
        return (1 - strength) * x + strength * logistic_s(x, k)
    return [f, f, f]


def blend_s(k, strength, powers=(1.0, 1.0, 1.0)):
    def make(c):
        return lambda x: (1 - strength) * x ** powers[c] + strength * logistic_s(x ** powers[c], k)
    return [make(c) for c in range(3)]


def identity():
    f = lambda x: x
    return [f, f, f]


def power(p):
    f = lambda x: x ** p
    return [f, f, f]


G = 0.62
STANDARD = {
    "Generic Negative": ("NEG", negative((1, 1, 1), (G, G, G), 1.8, 0.0, True)),
    "Generic Negative_Default": ("NEG", negative((1, 1, 1), (G, G, G), 1.8, 0.0, True)),
    "Generic Negative_Red": ("NEG", negative((1, 1, 1), (G * 1.06, G, G), 1.8, 0.0, True)),
    "Generic Negative_Blue": ("NEG", negative((1, 1, 1), (G, G, G * 1.06), 1.8, 0.0, True)),
    "Generic Negative_Default_OverExpo": ("NEG", over_exposed(negative((1, 1, 1), (G, G, G), 1.8, 0.0, True))),
    "Generic Negative_Red_OverExpo": ("NEG", over_exposed(negative((1, 1, 1), (G * 1.06, G, G), 1.8, 0.0, True))),
    "Generic Negative_Blue_OverExpo": ("NEG", over_exposed(negative((1, 1, 1), (G, G, G * 1.06), 1.8, 0.0, True))),
    "Default Negative": ("NEG", negative((0.9, 0.9, 0.9), (0.60, 0.62, 0.66))),
    "Generic B&W": ("B&&W", negative((1, 1, 1), (0.65, 0.65, 0.65), 1.8, 0.0, True)),
    "Generic Positive": ("REV", positive(2.5)),
    "Default Positive": ("REV", positive(2.5, 0.02)),
    "Generic Positive 2": ("REV", blend_s(1.5, 0.5)),
    "Default Positive 2": ("REV", blend_s(2.5, 0.6)),
    "Dark BW": ("B&&W", power(1.15)),
}

# Catalogue: (manufacturer, class, per-channel powers, ISO speed)
CATALOGUE = {
    "Agfa 100": ("Agfa", "NEG", (1.00, 1.00, 0.98), 100),
    "Agfa 200": ("Agfa", "NEG", (1.00, 1.00, 0.98), 200),
    "Agfa 400": ("Agfa", "NEG", (1.01, 1.00, 0.97), 400),
    "Fuji 100": ("Fuji", "NEG", (1.00, 0.97, 1.00), 100),
    "Fuji 200": ("Fuji", "NEG", (1.00, 0.97, 1.00), 200),
    "Fuji 400": ("Fuji", "NEG", (1.01, 0.97, 1.00), 400),
    "Fuji 800": ("Fuji", "NEG", (1.02, 0.97, 1.00), 800),
    "Fuji Reala": ("Fuji", "NEG", (1.00, 0.98, 1.00), 100),
    "Fuji NPS 160": ("Fuji", "NEG", (1.00, 0.99, 1.00), 160),
    "Kodak 100": ("Kodak", "NEG", (0.97, 1.00, 1.03), 100),
    "Kodak 200": ("Kodak", "NEG", (0.97, 1.00, 1.03), 200),
    "Kodak 400": ("Kodak", "NEG", (0.97, 1.00, 1.04), 400),
    "Kodak 800": ("Kodak", "NEG", (0.96, 1.00, 1.04), 800),
    "Kodak Royal 100": ("Kodak", "NEG", (0.97, 0.99, 1.02), 100),
    "Kodak Royal 200": ("Kodak", "NEG", (0.97, 0.99, 1.02), 200),
    "Kodak Royal 400": ("Kodak", "NEG", (0.97, 0.99, 1.03), 400),
    "Kodak Portra 160 NC": ("Kodak", "NEG", (0.99, 1.00, 1.01), 160),
    "Konica 100": ("Konica", "NEG", (1.01, 1.00, 0.99), 100),
    "Konica 200": ("Konica", "NEG", (1.01, 1.00, 0.99), 200),
    "Konica 400": ("Konica", "NEG", (1.02, 1.00, 0.99), 400),
    "Ferrania 100": ("Ferrania", "NEG", (1.00, 1.01, 1.00), 100),
    "Ferrania 200": ("Ferrania", "NEG", (1.00, 1.01, 1.00), 200),
    "Ferrania 400": ("Ferrania", "NEG", (1.00, 1.01, 0.99), 400),
    "Kodak T400CN": ("Kodak", "B&&W", (1.00, 1.00, 1.00), 400),
    "Ilford XP2 400": ("Ilford", "B&&W", (1.00, 1.00, 1.00), 400),
}


def catalogue_curves(powers, iso):
    # Faster film: flatter S (less added contrast).
    strength = max(0.1, 0.35 - 0.08 * math.log2(iso / 100.0))
    return blend_s(2.0, strength, powers)


def write_ft(path, name, mfgr, film_class, curves):
    tables = []
    for f in curves:
        t = [int(round(clamp01(f(i / TOP)) * TOP)) for i in range(N)]
        # Keep each curve monotonic in its own direction (negatives fall) against rounding.
        rising = t[-1] >= t[0]
        for i in range(1, N):
            if (t[i] < t[i - 1]) if rising else (t[i] > t[i - 1]):
                t[i] = t[i - 1]
        tables.append(t)
    with open(path, "w", newline="\n") as out:
        out.write("# Quorin film term, generated by scripts/gen_model_data.py\n")
        out.write("Version 1.00;\n")
        out.write("ModelName Quorin;\n")
        out.write("FilmName %s;\n" % name)
        out.write("FilmMfgr %s;\n" % mfgr)
        out.write("FilmClass %s;\n" % film_class)
        out.write("ColorBit 16;\n")
        out.write("FilmDefalut 250;\n")
        out.write("DMinValue 0, 0, 0;\n")
        out.write("CreationDate 01012026;\n")
        out.write("FilmBalance 100, 100, 100;\n")
        out.write("FilmLevel -1, -1, -1;\n")
        out.write("FilmExposure 0;\n")
        out.write("FilmGain 0;\n")
        out.write("FilmMatR 1 0 0 0;\nFilmMatG 0 1 0 0;\nFilmMatB 0 0 1 0;\n")
        out.write("FilmLut\n")
        per_line = 32  # triples: at most 32 x 3 x 6 = 576 characters, under the 999 of a line
        for start in range(0, N, per_line):
            parts = []
            for i in range(start, min(N, start + per_line)):
                parts.append("%d %d %d" % (tables[0][i], tables[1][i], tables[2][i]))
            out.write(" ".join(parts) + "\n")
        out.write(";\n")


def ini(path, sections):
    with open(path, "w", newline="\r\n") as out:
        out.write("; Quorin tuning, generated by scripts/gen_model_data.py\n")
        for name, keys in sections:
            out.write("[%s]\n" % name)
            for k, v in keys:
                out.write("%s=%s\n" % (k, v))
            out.write("\n")


def autocrop_keys():
    return [("IDC_CROP_LEFT", 0), ("IDC_CROP_TOP", 0), ("IDC_CROP_RIGHT", 100), ("IDC_CROP_BOTTOM", 100),
            ("IDC_BORDER_LEFT", 0), ("IDC_BORDER_TOP", 0), ("IDC_BORDER_RIGHT", 100), ("IDC_BORDER_BOTTOM", 100),
            ("IDC_BORDER_REF_PERCENT_BRIGHT", 10), ("IDC_BORDER_REF_PERCENT_DARK", 20),
            ("IDC_BORDER_IFEXIST_PERCENT_BRIGHT", 5), ("IDC_BORDER_IFEXIST_PERCENT_DARK", 5),
            ("IDC_BORDER_DEFAULT_PERCENT_BRIGHT", 95), ("IDC_BORDER_DEFAULT_PERCENT_DARK", 10),
            ("IDC_BORDER_TOL_BRIGHT", 2), ("IDC_BORDER_TOL_DARK", 2), ("IDF_MIN_PERCENT_BORDER", 1),
            ("IDF_MIN_PERCENT_IMG", 30), ("IDC_MIN_LEFT", 0), ("IDC_MIN_TOP", 0), ("IDC_MIN_RIGHT", 0),
            ("IDC_MIN_BOTTOM", 0), ("IDF_REF_IMG_PERCENT_WIDTH", 70), ("IDF_REF_IMG_PERCENT_HEIGHT", 70),
            ("IDC_DEFLATE_LEFT", 1), ("IDC_DEFLATE_TOP", 1), ("IDC_DEFLATE_RIGHT", 1), ("IDC_DEFLATE_BOTTOM", 1),
            ("IDC_FILMHOLE_TYPE", 0)]


def v2_keys(neg):
    return [("IDC_SHADOW_CROP_PERCENT", 0.12), ("IDC_HIGHLIGHT_CROP_PERCENT", 0.12), ("IDC_EXTEND_LEVEL", 1),
            ("IDC_MAX_CONTRAST_LEVEL", 85), ("IDC_MIDTONE_MAX_SATURATION_PERCENT", 20),
            ("IDC_MIDTONE_TOL_BRIGHT_PERCENT", 10), ("IDC_ALL_MIDTONE_ADJUST", 0),
            ("IDC_COLOR_ENHANCE_FACTOR", 10 if neg else 17), ("IDC_COLOR_ENHANCE_MULTI", 50),
            ("IDC_MAX_MODIFY_R", 10), ("IDC_MAX_MODIFY_G", 10), ("IDC_MAX_MODIFY_B", 10),
            ("IDC_ADJUST_R", 0), ("IDC_ADJUST_G", 0), ("IDC_ADJUST_B", 0), ("IDC_AUTO_LEVEL_FACTOR", 100)]


# The V3 balance takes its levels from the analysis rectangle only: the middle quarter (25 to 75 %)
# stretched the tones of the picture's centre over the full range and clipped the rest (a 5 % grey
# came out black and a 60 % grey white on the simulated scanner's prescans), so the rectangle covers
# 10 to 90 % of the picture. A colour negative's density range is only about a fifth of full scale:
# limiting the stretch to 2x (MAX_CONTRAST_LEVEL 50) left the film term a flat negative and the
# positive dark and grey; 2.5x (60) renders a full-range scene's greys near their places, while a
# negative of only two close tones is not yet pushed to black (85 would).
def v3_keys(neg):
    m = 20 if neg else 10
    return [("IDC_CROP_LEFT", 10), ("IDC_CROP_TOP", 10), ("IDC_CROP_RIGHT", 90), ("IDC_CROP_BOTTOM", 90),
            ("IDC_RESAMPLE_PROCESS_PERCENT", 30), ("IDC_SHADOW_CROP_PERCENT", 0.12),
            ("IDC_HIGHLIGHT_CROP_PERCENT", 0.12), ("IDC_EXTEND_LEVEL", 0 if neg else 1),
            ("IDC_MAX_CONTRAST_LEVEL", 60 if neg else 85), ("IDC_MAX_MODIFY_R", m), ("IDC_MAX_MODIFY_G", m),
            ("IDC_MAX_MODIFY_B", m), ("IDC_CHECK_ENABLE_MIDTONE_ADJUST", 0), ("IDC_MIDTONE_COLORLEVEL_POSITION", 50),
            ("IDC_MIDTONE_ADJUST_PERCENT", 50), ("IDC_RGB_BALANCE_TOO_SATURATE_RGB_DIFF_RATE", 0.2),
            ("IDC_RGB_BALANCE_YELLOWING_ENHANCE_MAX_FACTOR_RED", 0.3),
            ("IDC_RGB_BALANCE_YELLOWING_ENHANCE_MAX_FACTOR_BLUE", 1.1)]


def autocolor_keys():
    return [("IDC_ALL_MIDTONE_ADJUST", 0), ("IDC_EXTEND_LEVEL", 0.03), ("IDC_SATURATION_WEIGHT_H", 20),
            ("IDC_SATURATION_WEIGHT_M", 40), ("IDC_SATURATION_WEIGHT_S", 100), ("IDC_BRIGHT_TOL_H", 0.1),
            ("IDC_BRIGHT_TOL_M", 0.1), ("IDC_BRIGHT_TOL_S", 0.1), ("IDC_HUE_TOL", 50), ("IDC_HUE_YELLOW_MIN", 30),
            ("IDC_HUE_YELLOW_MAX", 80), ("IDC_HUE_YELLOW_MULTI", 2)]


def link(target_rel, link_path):
    if os.path.lexists(link_path):
        os.remove(link_path)
    os.symlink(target_rel, link_path)


def main():
    args = sys.argv[1:]
    film_terms_only = "--film-terms-only" in args
    args = [a for a in args if a != "--film-terms-only"]
    data = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
    shared = os.path.join(data, "FilmTerms")
    cat_dir = os.path.join(shared, "Catalogue")
    os.makedirs(cat_dir, exist_ok=True)
    for name, (cls, curves) in STANDARD.items():
        write_ft(os.path.join(shared, name + ".ft"), name, "Generic", cls, curves)
    for name, (mfgr, cls, powers, iso) in CATALOGUE.items():
        write_ft(os.path.join(cat_dir, name + ".ft"), name, mfgr, cls, catalogue_curves(powers, iso))
    for name, cls in (("Generic Positive", "REV"), ("Generic Negative", "NEG")):
        write_ft(os.path.join(cat_dir, name + ".ft"), name, "Generic", cls, identity())
    model_dirs, v3_dirs = model_folders()
    for folder in model_dirs:
        mdir = os.path.join(data, folder)
        tb2 = os.path.join(mdir, "TB2 FilmTerm")
        os.makedirs(tb2, exist_ok=True)
        for name in STANDARD:
            link(os.path.join("..", "FilmTerms", name + ".ft"), os.path.join(mdir, name + ".ft"))
        for name in list(CATALOGUE) + ["Generic Positive", "Generic Negative"]:
            link(os.path.join("..", "..", "FilmTerms", "Catalogue", name + ".ft"), os.path.join(tb2, name + ".ft"))
        if film_terms_only:
            continue
        crop = [("AUTOCROP_POS", autocrop_keys()), ("AUTOCROP_NEG", autocrop_keys())]
        if folder == "KV10":
            ini(os.path.join(mdir, "AUTOCROP_V2-KV10 - 120.INI"), crop)
            ini(os.path.join(mdir, "AUTOCROP_V2-KV10 - 135.INI"), crop)
        else:
            ini(os.path.join(mdir, "AUTOCROP_V2.INI"), crop)
        if folder in v3_dirs:
            ini(os.path.join(mdir, "RGB_Balance_V3-CCD.INI"),
                [("RGB_BALANCE_V3_P", v3_keys(False)), ("RGB_BALANCE_V3_N", v3_keys(True))])
        else:
            ini(os.path.join(mdir, "RGB_Balance_V2-CCD.INI"),
                [("RGB_BALANCE_V2_P", v2_keys(False)), ("RGB_BALANCE_V2_N", v2_keys(True))])
            ini(os.path.join(mdir, "AUTOCOLOR-CCD.INI"),
                [("AUTO_COLOR_P", autocolor_keys()), ("AUTO_COLOR_N", autocolor_keys())])


if __name__ == "__main__":
    main()
