// CIP_ImageProcess, the one analysis object: reads prescan files, model settings and tuning files;
// writes crops, exposures, level records, the table bank and corrected files (file-level pattern).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imageproc/film_term.h"
#include "imageproc/ip_common.h"
#include "imageproc/model_facts.h"
#include "imageproc/raw_image.h"

// One level record: shadow, midtone and highlight input/output pairs. A shadow output of -1
// switches the record off.
struct IPLevelRecord {
    int32_t shadowIn = 0;
    int32_t shadowOut = 0;
    int32_t midIn = 0;
    int32_t midOut = 0;
    int32_t highIn = 0;
    int32_t highOut = 0;
};

enum IPLevelChannel { IP_RED = 0, IP_GREEN = 1, IP_BLUE = 2, IP_ALL = 3 };

// A record set: red, green, blue, "All".
using IPLevelSet = IPLevelRecord[4];

// Level result block of the balance and colour analyses (16-bit values).
struct IPLevelPairs {
    uint16_t highIn = 0, highOut = 0, midIn = 0, midOut = 0, shadowIn = 0, shadowOut = 0;
};

struct IPRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A crop record as AutoCrop produces it: rectangle, start exposure, six values of 100 and the
// prescan size (the displayed image turns it into its own crop record).
struct IPCropRecord {
    IPRect rect;
    int32_t exposure[3] = {133, 140, 135};
    int32_t hundred[6] = {100, 100, 100, 100, 100, 100};
    int32_t prescanWidth = 0;
    int32_t prescanHeight = 0;
};

// Auto-crop parameter block (percentages of the prescan width or height unless marked).
struct IPAutoCropParams {
    IPRect rect;                      // result, pixels
    IPRect edge;                      // raw edges before deflation, pixels
    int32_t mode = 1;                 // 3: do not detect
    float cropLeft = 0, cropTop = 0, cropRight = 100, cropBottom = 100;
    float borderLeft = 0, borderTop = 0, borderRight = 100, borderBottom = 100;
    float refBright = 10, refDark = 20;
    float ifExistBright = 5, ifExistDark = 5;
    float defaultBright = 95, defaultDark = 10;
    float tolBright = 2, tolDark = 2;
    int32_t brightLimit = 0, darkLimit = 0;  // results, percent
    float minBorder = 1;              // percent of width
    float minImage = 30;              // percent of width
    IPRect minFrame;                  // pixels
    float refWidth = 70, refHeight = 70;
    float deflateLeft = 1, deflateTop = 1, deflateRight = 1, deflateBottom = 1;
    int32_t filmHoleType = 0;
    uint8_t noDeflate = 0;
};

struct IPBalanceV2Params {
    int32_t filmKind = 1;  // 1 positive, 2 negative
    IPRect rect;
    float shadowCrop = 0.12f, highlightCrop = 0.12f, extendLevel = 1, maxContrast = 85;
    float midtoneMaxSaturation = 20, midtoneTolBright = 10, allMidtoneAdjust = 0;
    float colorEnhanceFactor = 17, colorEnhanceMulti = 50;
    float maxModify[3] = {10, 10, 10};
    float adjust[3] = {0, 0, 0};
    float autoLevelFactor = 100;
    float yellowing = 0;  // measured yellow-cast factor 0..1
};

struct IPBalanceV3Params {
    int32_t filmKind = 1;
    uint8_t negative = 0;
    uint8_t tooSaturated = 0;
    IPRect rect;
    float cropPercent[4] = {25, 25, 75, 75};
    float resamplePercent = 30;
    float shadowCrop = 0.12f, highlightCrop = 0.12f, extendLevel = 1, maxContrast = 85;
    float maxModify[3] = {10, 10, 10};
    int32_t midtoneAdjust = 0;
    float midtonePosition = 50, midtonePercent = 50;
    float tooSaturateDiffRate = 0.2f;
    float yellowingRed = 0.3f, yellowingBlue = 1.1f;
};

// Result of a statistics run over a region (see imageproc/ip_statistics.cpp).
struct IPStatistics {
    int channels = 0;
    int levels = 0;                   // 2^bits
    std::vector<uint32_t> hist;       // channels x levels, channel-major
    double mean[3] = {0, 0, 0};
    uint64_t count = 0;               // pixels looked at
    int lowClip = 0, highClip = 0;    // clip levels (when a clip was asked for)
    const uint32_t* Hist(int c) const { return hist.data() + static_cast<size_t>(c) * levels; }
};

class CIP_ImageProcess {
public:
    CIP_ImageProcess();
    virtual ~CIP_ImageProcess();
    CIP_ImageProcess& operator=(const CIP_ImageProcess&) = delete;
    // A copy with everything the analysis has set (tables, levels, film terms, exposure values),
    // detached from any exposure values bound to it: work on the copy does not reach the original.
    std::unique_ptr<CIP_ImageProcess> Clone() const;

    // ---- scanner settings (written when the scanner model is selected) ----
    // Stores the model code and sets the library model number, the model folder, the film-term
    // paths and (unless the model keeps them) the start exposure values / film-base triple.
    void SetModelCode(int modelCode);
    // Film class from the user's film type 0, 1, 2 (1, 2, 4); other types leave class 1.
    void SetFilmType(int filmType);
    void SetFilmClass(int filmClass) { m_iFilmClass = filmClass; }
    void SetHolderFormat(int code) { m_iHolderFormat = code; }
    void SetMediumFrame(int code) { m_iMediumFrame = code; }
    // Holder setting index (0 = first holder); ClearBound only works on the others.
    void SetHolderSetting(int index) { m_iHolderSetting = index; }
    void ResetIdentityTable();
    // Program folder's "data/" (with trailing "/"); default "data/" relative to the current folder.
    void SetDataDir(const std::string& dir) { m_strDataDir = dir; }
    // Points the exposure values at the settings area (three ints, R, G, B); null = own storage.
    void BindExposureValues(int32_t* rgb) { m_pExposure = rgb ? rgb : m_iOwnExposure; }
    int32_t* ExposureValues() { return m_pExposure; }

    static int FilmClassForType(int filmType);

    int ModelCode() const { return m_iModelCode; }
    int ModelNumber() const { return m_iModelNumber; }
    // The model table's row of the current model code (imageproc/model_facts.h).
    const IPModelFacts& Model() const { return *m_pModel; }
    int FilmClass() const { return m_iFilmClass; }
    int FilmType() const { return m_iFilmType; }
    const std::string& ModelFolder() const { return m_strModelFolder; }
    std::string ModelDir() const { return m_strDataDir + m_strModelFolder + "/"; }
    std::string FilmTermPattern() const { return ModelDir() + "*.ft"; }
    std::string CatalogueFolder() const { return ModelDir() + "TB2 FilmTerm/"; }
    const uint8_t* IdentityTable() const { return m_byIdentity; }

    // ---- process area ----
    void SetProcessArea(int left, int top, int right, int bottom);
    void ClearProcessArea() { m_bProcessAreaSet = false; }
    bool ProcessAreaSet() const { return m_bProcessAreaSet; }
    const IPRect& ProcessArea() const { return m_rcProcess; }

    // ---- tone tables (ip_level_tables.cpp) ----
    void BuildLevelTables(const IPLevelSet& records, int bits);
    void BuildMidtoneTables(const IPLevelSet& records, int bits);
    // Maps each pixel through the red, green and blue tables (8 bits: low byte of the entry).
    void ApplyTables8(uint8_t* buffer, int width, int height) const;
    void ApplyTables16(uint16_t* buffer, int width, int height) const;
    void BrightnessTable(const int percent[3], uint8_t outRed[256], uint8_t outGreen[256], uint8_t outBlue[256]);
    // The three 16-bit tables of an image's own depth applied in place (608 for non-RGB).
    int ApplyCurrentTables(CIP_RawImg& image) const;
    // Copies the red, green and blue tables into the saved copies.
    void SaveCurrentTables();

    // ---- the table bank and .tab files ----
    bool SaveGammaTable(const char* path) const;
    bool LoadGammaTable(const char* path);
    void ComposeTables(uint16_t* red, uint16_t* green, uint16_t* blue) const;

    uint16_t m_tAll[65536];
    uint16_t m_tRed[65536], m_tGreen[65536], m_tBlue[65536];
    uint16_t m_tSaveRed[65536], m_tSaveGreen[65536], m_tSaveBlue[65536];
    uint16_t m_tBright[3][65536];
    IPLevelSet m_recBits;
    IPLevelSet m_rec16;

    // ---- statistics (ip_statistics.cpp) ----
    // Per-channel histograms and means over `rect` (inclusive, clipped to the image), sampled on a
    // grid of `gridPercent` per direction, optionally on inverted samples, with clip levels at
    // `clipPercent` (negative: no clip levels). False for an image without data.
    static bool Statistics(const CIP_RawImg& image, const IPRect& rect, float gridPercent, bool invert,
                           float clipPercent, IPStatistics& out);
    static int Brightness(int r, int g, int b) { return (299 * r + 587 * g + 114 * b) / 1000; }
    // Hue in degrees, saturation 0..1, value 0..1 (value relative to `full`).
    static void RgbToHsv(double r, double g, double b, double full, double& h, double& s, double& v);
    static void HsvToRgb(double h, double s, double v, double& r, double& g, double& b);

    // ---- colour balance and tone analysis (in memory; file forms below) ----
    int RunAutoRGBBalance(CIP_RawImg& image);
    int RunAutoColor(CIP_RawImg& image);
    int RunGammaCurve(CIP_RawImg& image);
    int RunSaturation(CIP_RawImg& image);
    int RunAutoContrast(CIP_RawImg& image);
    int RunAdjustMidtoneCurve(CIP_RawImg& image);
    // Over-exposure test on a rectangle; sets and returns m_bIsOverExposure.
    bool OverExposureTest(const CIP_RawImg& image, const IPRect& rect, bool invert);
    // Mean hue and saturation of the image and the S-curve type.
    void MeasureImageColour(const CIP_RawImg& image, bool invert);
    // Level result block neutral for `bits`.
    void NeutralLevelBlock(int bits);
    // Builds both record sets from the level result block (8-bit values x 256 for the 16-bit set).
    void RecordsFromLevelBlock(int bits);
    // Builds the 16-bit tables, saves them, builds the image's tables and applies them.
    int BuildSaveApply(CIP_RawImg& image);

    bool AutoRGBBalance(const char* input, const char* output, const IPRect& crop);
    bool AutoColor(const char* input, const char* output, const IPRect& crop);
    bool GammaCurve(const char* input, const char* output, const IPRect& crop);
    bool Saturation(const char* input, const char* output);
    bool AutoContrast(const char* input, const char* output, const IPRect& crop);
    bool AdjustMidtoneCurve(const char* input, const char* output, const IPRect& crop);

    IPLevelPairs m_levelBlock[4];
    IPBalanceV2Params m_v2;
    IPBalanceV3Params m_v3;
    uint8_t m_bIsOverExposure = 0;
    int32_t m_iS_Curve = 0;
    float m_fImgSaturation = 0;
    float m_fImgHue = 0;

    // ---- frame detection and exposure (ip_autocrop.cpp, ip_exposure.cpp) ----
    bool AutoCrop(const char* prescan);
    bool AutoCropInfrared(const char* infrared);
    bool ClearBound(const char* prescan);
    bool AutoExposure(const char* prescan, int left, int top, int right, int bottom);
    void ComputeMultipleExposure(int32_t high[3], int32_t low[3]) const;
    // Pulls new exposure values back into range (first rule that applies, see ip_exposure.cpp).
    static void LimitExposure(int32_t values[3]);

    // In-memory forms: path choice on an RGB image (fills the result list), one detection.
    int RunAutoCrop(const CIP_RawImg& image, bool noDeflate, std::vector<IPRect>& result);
    void TrimMount(const CIP_RawImg& image, IPRect& r) const;
    // While set, the mount trim of the first frame stops at this rectangle's edges: the frame an
    // earlier detection found on the same picture, whose lines are picture (a later detection on the
    // finished preview sees dark picture edges as black as the mount). A rectangle that does not lie
    // inside the trimmed one limits nothing. Cleared by the caller.
    bool m_bTrimKeep = false;
    IPRect m_trimKeep{};
    int Detect(const CIP_RawImg& image, IPRect& found);
    int RunAutoExposure(const CIP_RawImg& image);
    // Loads the parameter block from the model's auto-crop INI file and applies the overrides.
    void LoadAutoCropParams(int width, int height, bool noDeflate);
    std::string AutoCropIniPath() const;

    IPAutoCropParams m_crop;
    std::vector<IPCropRecord> m_vCrops;  // the current crop list

    // ---- film terms (film_term.cpp) ----
    // Fills the path list with the model folder's "*.ft" files (sorted by name); their count.
    int BuildFilmTermPathList();
    // Loads every listed file into the standard list; files that fail are left out and reported in
    // "FilmTermError.txt" in the working folder. Returns how many were loaded.
    int LoadStandardFilmTerms();
    // Reloads the catalogue list with catalogue folder + chosen film name + ".ft"; true when loaded.
    bool LoadCatalogueFilmTerm();
    void ClearFilmTerms();
    // Generic name chosen by kind, film type, model number, S-curve type and over-exposure.
    std::string FilmTermName(int kind) const;
    const OrvikIPFilmTerm* FindStandardFilmTerm(const std::string& name) const;
    // 0 done, 1 no film term of that name, 2 input cannot be opened, 3 output cannot be created,
    // 4 the standard list is empty. The chosen name is stored in `name` when given.
    int FilmTermGamma(const char* input, int kind, const char* output, std::string* name = nullptr);
    int FilmTerm(const char* input, const char* output);
    bool ComposeFilmTerm(uint16_t* red, uint16_t* green, uint16_t* blue, int kind) const;
    bool ComposeCatalogueFilmTerm(uint16_t* red, uint16_t* green, uint16_t* blue);

    std::vector<std::string> m_vFilmTermPaths;
    // Film terms do not change once read: a copy of the analysis shares them.
    std::vector<std::shared_ptr<const OrvikIPFilmTerm>> m_vStandardFilmTerms;
    std::vector<std::shared_ptr<const OrvikIPFilmTerm>> m_vCatalogueFilmTerms;
    std::string m_strChosenFilm;       // catalogue selection ("Generic Negative", "Fuji 400", ...)
    bool m_bCatalogueInUse = false;    // the catalogue selection is in use (model 64)

    // ---- scanner settings ----
    int32_t m_iModelCode = 0;
    int32_t m_iModelNumber = 4;
    const IPModelFacts* m_pModel = &IPModelFor(0);
    int32_t m_iFilmClass = 1;
    int32_t m_iFilmType = 0;
    int32_t m_iHolderFormat = 0;
    int32_t m_iMediumFrame = 0;
    int32_t m_iHolderSetting = 0;
    int32_t m_iFilmBase[3] = {133, 140, 135};
    uint8_t m_byIdentity[256];

private:
    bool RunOnFile(const char* input, const char* output, int (CIP_ImageProcess::*op)(CIP_RawImg&));
    IPRect V2Rectangle(const CIP_RawImg& image) const;
    void LoadV2Params(int filmClass);
    void LoadV3Params(int filmClass, bool readCrop);
    void V3Rectangle(const CIP_RawImg& image);
    int BalanceAnalysis(const CIP_RawImg& image, const IPRect& rect, float gridPercent, bool invert,
                        float shadowCrop, float highlightCrop, float extendLevel, float maxContrast,
                        const float maxModify[3], const float adjust[3]);
    int ColourAnalysis(const CIP_RawImg& image, const IPRect& rect);
    void NeutralMeans(const CIP_RawImg& image, const IPRect& rect, float gridPercent, bool invert, const double lo[3],
                      const double hi[3], const IPStatistics& st, double out[3]) const;

    IPStatistics m_balanceStats;  // statistics of the running balance analysis (histograms freed after)
    void ReleaseBalanceStatistics();
    std::string m_strDataDir = "data/";
    std::string m_strModelFolder = "KV10";
    bool m_bProcessAreaSet = false;
    IPRect m_rcProcess;
    int32_t m_iOwnExposure[3] = {133, 140, 135};
    int32_t* m_pExposure = m_iOwnExposure;

    CIP_ImageProcess(const CIP_ImageProcess&) = default;  // Clone
};

// The process-wide analysis object, or the calling thread's own while an IPThreadAnalysis lives.
CIP_ImageProcess& IPAnalysis();
// While it lives, IPAnalysis() on the calling thread is `own` (a scan finishing one frame with its
// copy of the analysis while the next frame's prescan analyses into the process-wide object).
class IPThreadAnalysis {
public:
    explicit IPThreadAnalysis(CIP_ImageProcess& own);
    ~IPThreadAnalysis();
    IPThreadAnalysis(const IPThreadAnalysis&) = delete;
    IPThreadAnalysis& operator=(const IPThreadAnalysis&) = delete;

private:
    CIP_ImageProcess* m_pBefore;
};
// Replaces it with a fresh one (tests, ResetProgramState).
void IPResetAnalysis();
