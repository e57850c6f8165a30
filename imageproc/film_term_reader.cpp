// The ".ft" film-term reader: reads profile text line by line (keys, multi-line texts and the
// 196,608-number curve list), writes the reader's fields; rejects a file on its first bad line.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imageproc/film_term.h"
#include "imageproc/image_process.h"
#include "imageproc/raw_file.h"

namespace {
// Reads a ".ft" film-term profile line by line into the reader's public fields. ParseLine picks a
// handler by a case-insensitive key at the start of the line. Text keys and FilmLut may run over
// several lines, so m_pending records which value is still open and sends the following lines to
// ContinueText or ContinueLut until a ";" closes it. ReadFile drives ParseLine and reports the
// first failing line on standard error. It also rejects a file that ends inside a curve list or
// film class, or that gave no curve values.
const char* const kBanner = "==========CIP_FilmTermReader::ReadFile(LPCTSTR lpszFileName)==========\n";

// Compares only the key's length and needs no separator after it; `rest` is left past the blanks
// and tabs that follow the key.
bool StartsWithKey(const char* line, const char* key, const char** rest)
{
    const size_t n = std::strlen(key);
    for (size_t i = 0; i < n; ++i) {
        if (line[i] == '\0' || std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(key[i])))
            return false;
    }
    const char* p = line + n;
    while (*p == ' ' || *p == '\t')
        ++p;
    *rest = p;
    return true;
}

bool IsSep(char c) { return c == ' ' || c == '\t' || c == ','; }

// Numbers separated by blanks, tabs or commas up to ";". Returns false when ";" is missing, a word
// is not a number, or there are more than `max` numbers; `count` receives how many were read.
bool ParseList(const char* text, float* out, int max, int* count)
{
    const char* end = std::strchr(text, ';');
    if (!end)
        return false;
    int n = 0;
    const char* p = text;
    while (p < end) {
        if (IsSep(*p)) {
            ++p;
            continue;
        }
        char* stop = nullptr;
        const double v = std::strtod(p, &stop);
        // Rejects a word that runs into other characters: in "12x;" strtod stops at 'x', which is
        // no separator.
        if (stop == p || stop > end || (stop < end && !IsSep(*stop)))
            return false;
        if (n >= max)
            return false;
        out[n++] = static_cast<float>(v);
        p = stop;
    }
    if (count)
        *count = n;
    return true;
}

// A list number that an integer field takes: false for "nan", "inf" or a value beyond 32 bits,
// which would have no integer to become.
bool ToInt32(float v, int32_t* out)
{
    // Written as a negated range test so that NaN, for which every comparison is false, is
    // rejected too.
    if (!(v >= -2147483648.0f && v < 2147483648.0f))
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// A single integer ending at a blank, tab, line end, comma or ";" (0 when there is none).
int32_t ParseInt(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}
}  // namespace

// The trailing () zero-initialises the array, so curve entries a file never reaches stay 0.
CIP_FilmTermReader::CIP_FilmTermReader() : m_pValues(new float[kCurveValues]())
{
}

CIP_FilmTermReader::~CIP_FilmTermReader() { delete[] m_pValues; }

bool CIP_FilmTermReader::ContinueText(const char* text)
{
    // Only text before ";" is kept; lines are joined as given, with no separator added, and
    // whatever follows ";" is dropped.
    const char* semi = std::strchr(text, ';');
    m_text.append(text, semi ? static_cast<size_t>(semi - text) : std::strlen(text));
    if (!semi)
        return true;  // continues on the next line
    const Pending which = m_pending;
    // Cleared before the value is stored, so the next line is read as a key line again even when
    // FinishClass fails.
    m_pending = Pending::None;
    switch (which) {
    case Pending::Version: m_strVersion = m_text.c_str(); break;
    case Pending::ModelName: m_strModelName = m_text.c_str(); break;
    case Pending::Manufacturer: m_strManufacturer = m_text.c_str(); break;
    case Pending::FilmName: m_strFilmName = m_text.c_str(); break;
    case Pending::FilmClass: return FinishClass();
    default: break;
    }
    return true;
}

bool CIP_FilmTermReader::FinishClass()
{
    // Trimmed and upper-cased, so " neg " gives class 1; an unknown word rejects the file and
    // leaves m_nFilmClass unchanged.
    std::string word = Trim(m_text);
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const struct {
        const char* word;
        int value;
    } kClasses[] = {{"NEG", 1}, {"REV", 2}, {"B&&W", 3}, {"KFT", 4}, {"PHO", 5}};
    for (const auto& k : kClasses)
        if (word == k.word) {
            m_nFilmClass = k.value;
            return true;
        }
    return false;
}

bool CIP_FilmTermReader::ContinueLut(const char* text)
{
    const char* p = text;
    const char* end = text + std::strlen(text);
    // m_nValuesRead carries over between calls, so a list may break between any two numbers;
    // anything after ";" on the closing line is ignored.
    while (*p) {
        if (*p == ';') {
            m_pending = Pending::None;
            return true;
        }
        if (IsSep(*p) || *p == '\n' || *p == '\r') {
            ++p;
            continue;
        }
        float v = 0;
        const auto res = std::from_chars(p, end, v);  // locale-independent and fast
        const char* stop = res.ptr;
        if (res.ec != std::errc() || stop == p || (*stop && !IsSep(*stop) && *stop != ';' && *stop != '\r' && *stop != '\n'))
            return false;
        // With three interleaved 65536-entry curves, the 196,609th number rejects the file.
        if (m_nValuesRead >= kCurveValues)
            return false;  // more numbers than the curves hold
        m_pValues[m_nValuesRead++] = v;
        p = stop;
    }
    return true;  // the list continues on the next line
}

bool CIP_FilmTermReader::ParseFilmLevel(const char* value)
{
    float v[3];
    int n = 0;
    if (!ParseList(value, v, 3, &n))
        return false;
    int32_t level[3];
    // Every number is converted before any is stored, so a bad entry leaves m_nFilmLevel
    // untouched; a list of one or two numbers sets only those channels, and the rest keep their
    // previous values.
    for (int i = 0; i < n; ++i)
        if (!ToInt32(v[i], &level[i]))
            return false;
    for (int i = 0; i < n; ++i)
        m_nFilmLevel[i] = level[i];
    return true;
}

bool CIP_FilmTermReader::ParseLine(const char* line)
{
    if (!line)
        return false;
    // While a value is open, no key or "#" check is made: a "#" inside a list is parsed as data
    // and fails.
    if (m_pending == Pending::Lut)
        return ContinueLut(line);
    if (m_pending != Pending::None)
        return ContinueText(line);
    const char* p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '\0' || *p == '#')
        return true;
    const char* v = nullptr;
    // Feeds the rest of the key line to ContinueText, so "FilmName X;" closes at once, while a
    // line without ";" leaves the value open.
    auto text = [&](Pending which) {
        m_pending = which;
        m_text.clear();
        return ContinueText(v);
    };
    if (StartsWithKey(line, "Version", &v))
        return text(Pending::Version);
    if (StartsWithKey(line, "ModelName", &v))
        return text(Pending::ModelName);
    if (StartsWithKey(line, "FilmMfgr", &v))
        return text(Pending::Manufacturer);
    if (StartsWithKey(line, "FilmName", &v))
        return text(Pending::FilmName);
    if (StartsWithKey(line, "FilmClass", &v))
        return text(Pending::FilmClass);
    // These integer keys never fail: a missing or non-numeric value gives 0 through strtol.
    if (StartsWithKey(line, "FilmDefalut", &v)) {
        m_nFilmDefault = ParseInt(v);
        return true;
    }
    if (StartsWithKey(line, "ColorBit", &v)) {
        m_nColorBits = ParseInt(v);
        return true;
    }
    if (StartsWithKey(line, "FilmExposure", &v)) {
        m_nFilmExposure = ParseInt(v);
        return true;
    }
    if (StartsWithKey(line, "FilmGain", &v)) {
        m_nFilmGain = ParseInt(v);
        return true;
    }
    if (StartsWithKey(line, "DMinValue", &v)) {
        // Entries the list leaves out stay 0, so "DMinValue 10;" gives 10, 0, 0.
        float d[3] = {0, 0, 0};
        if (!ParseList(v, d, 3, nullptr))
            return false;
        for (int i = 0; i < 3; ++i)
            m_fDMin[i] = d[i];
        double h, s, val;
        CIP_ImageProcess::RgbToHsv(d[0], d[1], d[2], 255.0, h, s, val);
        // Example: a hue of 270 folds to 90, which stores 0.5 in m_fDMinHsv[0].
        if (h > 180)
            h = 360 - h;  // folded to 0..180 degrees
        m_fDMinHsv[0] = static_cast<float>(h / 180);
        m_fDMinHsv[1] = static_cast<float>(s);
        m_fDMinHsv[2] = static_cast<float>(val);
        return true;
    }
    if (StartsWithKey(line, "CreationDate", &v)) {
        const char* semi = std::strchr(v, ';');
        const std::string digits(v, semi ? static_cast<size_t>(semi - v) : std::strlen(v));
        // Split as two, two and four digits: "12345678" gives 12, 34 and 5678; a shorter value
        // keeps the defaults without failing.
        if (digits.size() >= 8) {
            m_nCreationDate[0] = std::atoi(digits.substr(0, 2).c_str());
            m_nCreationDate[1] = std::atoi(digits.substr(2, 2).c_str());
            m_nCreationDate[2] = std::atoi(digits.substr(4, 4).c_str());
        }
        return true;
    }
    if (StartsWithKey(line, "FilmBalance", &v)) {
        // Unlike FilmLevel, entries the list leaves out become 100 again: "FilmBalance 90;" gives
        // 90, 100, 100.
        float b[3] = {100, 100, 100};
        if (!ParseList(v, b, 3, nullptr))
            return false;
        int32_t balance[3];
        for (int i = 0; i < 3; ++i)
            if (!ToInt32(b[i], &balance[i]))
                return false;
        for (int i = 0; i < 3; ++i)
            m_nFilmBalance[i] = balance[i];
        return true;
    }
    if (StartsWithKey(line, "FilmLevel", &v))
        return ParseFilmLevel(v);
    if (StartsWithKey(line, "FilmLut", &v)) {
        m_pending = Pending::Lut;
        return ContinueLut(v);
    }
    static const char* const kMat[3] = {"FilmMatR", "FilmMatG", "FilmMatB"};
    for (int r = 0; r < 3; ++r)
        if (StartsWithKey(line, kMat[r], &v))
            return ParseList(v, m_fMatrix[r], 4, nullptr);
    // An unknown key rejects the whole file.
    return false;  // no key matches
}

namespace {
// The format error report. It goes to standard error: standard output carries the command-line
// tool's results.
bool ReportFormatError(const char* line)
{
    std::fprintf(stderr, "%s", kBanner);
    std::fprintf(stderr, "The ft file format is error.\n%s\n", line);
    std::fprintf(stderr, "%s", kBanner);
    std::fflush(stderr);
    return false;
}
}  // namespace

bool CIP_FilmTermReader::ReadFile(const char* path)
{
    IPStdioFile file;
    // A missing path or an unopenable file fails without a report.
    if (!path || !file.Open(path, "rb"))
        return false;
    IPString line;
    while (file.ReadString(line)) {
        if (!ParseLine(line.c_str()))
            return ReportFormatError(line.c_str());
    }
    // A Version, ModelName, FilmMfgr or FilmName left without ";" is accepted, but its text is
    // never stored.
    if (m_pending == Pending::Lut || m_pending == Pending::FilmClass)
        return ReportFormatError("(end of file before \";\")");
    // A profile without curve values would map every sample to 0: a black picture, not a profile.
    if (m_nValuesRead <= 0)
        return ReportFormatError("(no FilmLut values)");
    return true;
}
