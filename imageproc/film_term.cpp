// Film terms in use: reads ".ft" files from the model folder (standard list) and its catalogue
// folder, writes film-term-mapped raw files and composed tables; the film catalogue's names.
#include "imageproc/film_term.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "imageproc/image_process.h"
#include "imageproc/ip_curve.h"
#include "imageproc/raw_file.h"

// Compares two film names letter by letter without regard to case, and is false when either
// pointer is null. The loop stops at the end of the shorter name, so the names match only if both
// end together: "fuji 100" matches "Fuji 100", but "Fuji" does not. Each char goes through
// unsigned char before tolower, so bytes above 127 are not passed as negative values.
bool IPSameFilmName(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

namespace {
uint16_t ToEntry(float v)
{
    if (!(v > 0))  // also NaN
        return 0;
    if (v >= 65535.0f)
        return 65535;
    return static_cast<uint16_t>(v);
}
}  // namespace

// Takes ownership of the reader and reads its values as 65536 triples, one per input level. A term
// named "Generic B&W" (in any case) keeps only the first value of each triple, in a single grey
// table. Any other term fills one table per channel.
OrvikIPFilmTerm::OrvikIPFilmTerm(const std::string& path, std::unique_ptr<CIP_FilmTermReader> reader)
    : m_strPath(path), m_pReader(std::move(reader))
{
    const float* v = m_pReader->m_pValues;
    if (IPSameFilmName(m_pReader->m_strFilmName.c_str(), "Generic B&W")) {
        m_grey.resize(65536);
        for (int i = 0; i < 65536; ++i)
            m_grey[i] = ToEntry(v[3 * i]);
        return;
    }
    m_red.resize(65536);
    m_green.resize(65536);
    m_blue.resize(65536);
    for (int i = 0; i < 65536; ++i) {
        m_red[i] = ToEntry(v[3 * i]);
        m_green[i] = ToEntry(v[3 * i + 1]);
        m_blue[i] = ToEntry(v[3 * i + 2]);
    }
}

OrvikIPFilmTerm::~OrvikIPFilmTerm() = default;

// A grey table answers for every channel. Otherwise 0 is red, 1 is green and any other number is
// blue.
const uint16_t* OrvikIPFilmTerm::Table(int channel) const
{
    if (!m_grey.empty())
        return m_grey.data();
    return channel == 0 ? m_red.data() : channel == 1 ? m_green.data() : m_blue.data();
}

// ---- lists on the analysis object ----

int CIP_ImageProcess::BuildFilmTermPathList()
{
    m_vFilmTermPaths.clear();
    std::error_code ec;
    // A folder that cannot be opened, or an error partway through, ends the scan quietly and keeps
    // the paths found so far.
    std::filesystem::directory_iterator it(ModelDir(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        std::string ext = p.extension().string();
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The extension is lowered first, so ".FT" files count as well.
        if (ext == ".ft" && it->is_regular_file(ec))
            m_vFilmTermPaths.push_back(p.string());
    }
    // Sorting fixes the load order, which decides which term Find returns when two files carry the
    // same film name.
    std::sort(m_vFilmTermPaths.begin(), m_vFilmTermPaths.end());
    return static_cast<int>(m_vFilmTermPaths.size());
}

namespace {
// Returns null when the reader refuses the file and logs the path. The caller skips such files, so
// a bad file does not stop the rest of the list.
std::unique_ptr<OrvikIPFilmTerm> LoadOne(const std::string& path)
{
    auto reader = std::make_unique<CIP_FilmTermReader>();
    if (!reader->ReadFile(path.c_str())) {
        // The list of refused files lives in the working folder; a caller without one (the
        // command-line tool's library verbs) gets the line on standard error instead of a file in
        // whatever folder it runs in.
        FILE* f = g_strIPWorkDir.empty() ? nullptr : std::fopen((g_strIPWorkDir + "/FilmTermError.txt").c_str(), "a");
        std::fprintf(f ? f : stderr, "pFTReader->ReadFile(szFilename) error : %s\n", path.c_str());
        if (f)
            std::fclose(f);
        return nullptr;
    }
    return std::make_unique<OrvikIPFilmTerm>(path, std::move(reader));
}

// The first case-insensitive name match in list order wins.
const OrvikIPFilmTerm* Find(const std::vector<std::shared_ptr<const OrvikIPFilmTerm>>& list, const std::string& name)
{
    for (const auto& ft : list)
        if (IPSameFilmName(ft->FilmName(), name.c_str()))
            return ft.get();
    return nullptr;
}

// Returns 2 when the input is null or cannot be opened, 3 when the output is null or writing it
// fails, and 0 on success. The input is opened only to check it, then closed again.
int ApplyFilmTerm(const OrvikIPFilmTerm& ft, const char* input, const char* output)
{
    if (FILE* f = input ? IPOpenRegularFile(input, "rb") : nullptr)
        std::fclose(f);
    else
        return 2;
    if (!output)
        return 3;
    // The input opened, so a failure from here on is the output's.
    if (!ApplyTablesToFile(input, ft.Table(0), ft.Table(1), ft.Table(2), output))
        return 3;
    return 0;
}

// Replaces each entry of the three tables with the film term's value at that entry, so the term is
// applied after whatever the tables already map. A uint16_t entry is always a valid index into the
// 65536-entry tables.
void Compose(const OrvikIPFilmTerm& ft, uint16_t* red, uint16_t* green, uint16_t* blue)
{
    const uint16_t* r = ft.Table(0);
    const uint16_t* g = ft.Table(1);
    const uint16_t* b = ft.Table(2);
    for (int i = 0; i < 65536; ++i) {
        red[i] = r[red[i]];
        green[i] = g[green[i]];
        blue[i] = b[blue[i]];
    }
}
}  // namespace

// Needs BuildFilmTermPathList first, because it loads only the paths listed there. The count it
// returns can be smaller than the path list when files are refused.
int CIP_ImageProcess::LoadStandardFilmTerms()
{
    // Every prescan and scan set-up loads the list again; starting empty keeps one copy of each
    // film term instead of adding the whole set (megabytes of tables) per job.
    m_vStandardFilmTerms.clear();
    for (const std::string& path : m_vFilmTermPaths)
        if (auto ft = LoadOne(path))
            m_vStandardFilmTerms.push_back(std::move(ft));
    return static_cast<int>(m_vStandardFilmTerms.size());
}

bool CIP_ImageProcess::LoadCatalogueFilmTerm()
{
    m_vCatalogueFilmTerms.clear();
    // The path is the catalogue folder, the chosen film name and ".ft" joined with no separator
    // added. The list ends up holding at most one term.
    if (auto ft = LoadOne(CatalogueFolder() + m_strChosenFilm + ".ft")) {
        m_vCatalogueFilmTerms.push_back(std::move(ft));
        return true;
    }
    return false;
}

void CIP_ImageProcess::ClearFilmTerms()
{
    m_vStandardFilmTerms.clear();
    m_vCatalogueFilmTerms.clear();
    m_vFilmTermPaths.clear();
}

std::string CIP_ImageProcess::FilmTermName(int kind) const
{
    const bool positive = m_iFilmType == 0;
    switch (kind) {
    // For negatives on models with BalanceV3, the name is built up in steps. For example, S-curve
    // 2 with over-exposure gives "Generic Negative_Blue_OverExpo".
    case 0: {
        if (positive)
            return "Generic Positive";
        if (m_pModel->Has(IPModelFacts::BalanceV3)) {
            std::string name = m_iS_Curve == 1 ? "Generic Negative_Red"
                             : m_iS_Curve == 2 ? "Generic Negative_Blue"
                                               : "Generic Negative_Default";
            if (m_bIsOverExposure)
                name += "_OverExpo";
            return name;
        }
        return "Generic Negative";
    }
    case 1: return positive ? "Default Positive" : "Default Negative";
    case 2: return "Generic Positive 2";
    case 3: return "Default Positive 2";
    case 4: return "Dark BW";
    // An unknown kind gives an empty name.
    default: return std::string();
    }
}

const OrvikIPFilmTerm* CIP_ImageProcess::FindStandardFilmTerm(const std::string& name) const
{
    return Find(m_vStandardFilmTerms, name);
}

// The name is reported even when the call fails. It returns 4 when no standard terms are loaded, 1
// when none has that name, and otherwise ApplyFilmTerm's code.
int CIP_ImageProcess::FilmTermGamma(const char* input, int kind, const char* output, std::string* name)
{
    const std::string chosen = FilmTermName(kind);
    if (name)
        *name = chosen;
    if (m_vStandardFilmTerms.empty())
        return 4;
    const OrvikIPFilmTerm* ft = Find(m_vStandardFilmTerms, chosen);
    if (!ft)
        return 1;
    return ApplyFilmTerm(*ft, input, output);
}

// Uses the same codes as FilmTermGamma, but searches the catalogue list filled by
// LoadCatalogueFilmTerm.
int CIP_ImageProcess::FilmTerm(const char* input, const char* output)
{
    if (m_vCatalogueFilmTerms.empty())
        return 4;
    const OrvikIPFilmTerm* ft = Find(m_vCatalogueFilmTerms, m_strChosenFilm);
    if (!ft)
        return 1;
    return ApplyFilmTerm(*ft, input, output);
}

bool CIP_ImageProcess::ComposeFilmTerm(uint16_t* red, uint16_t* green, uint16_t* blue, int kind) const
{
    const OrvikIPFilmTerm* ft = Find(m_vStandardFilmTerms, FilmTermName(kind));
    // On failure the tables are left untouched.
    if (!ft || !red || !green || !blue)
        return false;
    Compose(*ft, red, green, blue);
    return true;
}

bool CIP_ImageProcess::ComposeCatalogueFilmTerm(uint16_t* red, uint16_t* green, uint16_t* blue)
{
    // Positive film (type 0) never gets a catalogue term. Each call reads the catalogue file again
    // before composing.
    if (m_iFilmType == 0 || !m_bCatalogueInUse || !red || !green || !blue)
        return false;
    LoadCatalogueFilmTerm();
    const OrvikIPFilmTerm* ft = Find(m_vCatalogueFilmTerms, m_strChosenFilm);
    if (!ft)
        return false;
    Compose(*ft, red, green, blue);
    return true;
}

// ---- catalogue ----

namespace {
// A brand's position in its list is the brand number GetFilmName takes, and entry 0 (Base_Generic)
// has no films.
struct Brand {
    const char* name;
    std::vector<const char*> films;
};

const std::vector<Brand>& NegativeBrands()
{
    static const std::vector<Brand> brands = {
        {"Base_Generic", {}},
        {"Agfa", {"Agfa 100", "Agfa 200", "Agfa 400"}},
        {"Fuji", {"Fuji 100", "Fuji 200", "Fuji 400", "Fuji 800", "Fuji Reala", "Fuji NPS 160"}},
        {"Kodak",
         {"Kodak 100", "Kodak 200", "Kodak 400", "Kodak 800", "Kodak Royal 100", "Kodak Royal 200", "Kodak Royal 400",
          "Kodak Portra 160 NC"}},
        {"Konica", {"Konica 100", "Konica 200", "Konica 400"}},
        {"Ferrania", {"Ferrania 100", "Ferrania 200", "Ferrania 400"}},
    };
    return brands;
}

const std::vector<Brand>& BwBrands()
{
    static const std::vector<Brand> brands = {
        {"Base_Generic", {}}, {"Kodak", {"Kodak T400CN"}}, {"IIford", {"Ilford XP2 400"}}};
    return brands;
}
}  // namespace

// Brand 0 with film 0 gives the two translated keys joined by a space, such as "Base_Generic
// Base_Negative" when there is no lookup. Positives have nothing beyond brand 0. Other films come
// back untranslated, as stored: type 1, brand 2, film 4 gives "Fuji Reala". Out-of-range numbers
// give an empty string.
std::string GetFilmName(int filmType, int brand, int film, const std::function<std::string(const std::string&)>& lookup)
{
    auto text = [&](const char* key) { return lookup ? lookup(key) : std::string(key); };
    const char* kind = filmType == 0 ? "Base_Positive" : filmType == 1 ? "Base_Negative" : filmType == 2 ? "Base_BW" : nullptr;
    if (!kind || brand < 0 || film < 0)
        return std::string();
    if (brand == 0)
        return film == 0 ? text("Base_Generic") + " " + text(kind) : std::string();
    if (filmType == 0)
        return std::string();
    const auto& brands = filmType == 1 ? NegativeBrands() : BwBrands();
    if (brand >= static_cast<int>(brands.size()) || film >= static_cast<int>(brands[brand].films.size()))
        return std::string();
    return brands[brand].films[film];
}

// Returns the untranslated brand keys in brand-number order. Positives get only "Base_Generic",
// and unknown film types get an empty list.
std::vector<std::string> GetFilmBrands(int filmType)
{
    std::vector<std::string> out;
    if (filmType == 0)
        out.push_back("Base_Generic");
    else if (filmType == 1 || filmType == 2)
        for (const auto& b : filmType == 1 ? NegativeBrands() : BwBrands())
            out.push_back(b.name);
    return out;
}
