/*
 * Defines the program-wide setting variables and builds one table that ties each key name to its
 * variable, type, default and allowed range; every operation here walks that table. ResetSettings
 * writes the defaults. LoadModelSettings reads each key from the model file through ReadKey, which
 * clamps numbers into range and vets the folder and image name, and it records which keys the file
 * held. SaveModelSettings writes every key in table order to a fresh document. SetSettingFromText
 * refuses out-of-range text instead of clamping it. The defaults are applied during static
 * initialisation, before any file is read.
 */
#include "settings/settings.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/globals.h"
#include "app/log.h"
#include "settings/orvik_lang.h"
#include "settings/orvik_xml.h"

uint8_t g_bDMin;
uint8_t g_bAdjImgApplyToAllFrame;
uint8_t g_bEnableDefaultDPI[kFilmTypeCount];
int32_t g_nColorDepth;
int32_t g_nSpeedMode;
int32_t g_nScanMode;
int32_t g_nFilmFormat;
int32_t g_nDefaultDPI[kFilmTypeCount];
int32_t g_nDPISelect;
int32_t g_nDPI;
int32_t g_nOutputDPI;
int32_t g_nUnit;
uint8_t g_bIR[kFilmTypeCount];
wxString g_strSimulatedScanner;
int32_t g_nPrescanDPI[kFilmTypeCount];
int32_t g_nRotateMode;
wxString g_strImageName;
wxString g_strSubject;
wxString g_strComments;
wxString g_strKeyword;
int32_t g_nFileType;
int32_t g_nJPEGdegree;
int32_t g_nJPEGQuality;
int32_t g_nMagicTouchDegree;
uint8_t g_bSharing;
uint8_t g_bCloudStorage;
int32_t g_nSharingItem;
int32_t g_nCloudStorageItem;
int32_t g_nStartNumber;
int32_t g_nDigits;
int32_t g_nMultiSampleList;
uint8_t g_bTrailingIndex;
int32_t g_nGEMLevel[kFilmTypeCount];
uint8_t g_bGEM[kFilmTypeCount];
int32_t g_nROCLevel[kFilmTypeCount];
uint8_t g_bROC[kFilmTypeCount];
int32_t g_nExposureR;
int32_t g_nExposureG;
int32_t g_nExposureB;
uint8_t g_bAutoExposure[kFilmTypeCount];
uint8_t g_bMultipleExposure[kFilmTypeCount];
uint8_t g_bMultipleSampling[kFilmTypeCount];
uint8_t g_bAutoBalance[kFilmTypeCount];
uint8_t g_bAutoColor[kFilmTypeCount];
uint8_t g_bAutoContrast[kFilmTypeCount];
int32_t g_nBrandType;
int32_t g_nFilmTermType;
int32_t g_nFilmType;
uint8_t g_bDNR[kFilmTypeCount];
int32_t g_nDNRIntensity[kFilmTypeCount];
int32_t g_nFilmIndex;
uint8_t g_bAutoCrop[kFilmTypeCount];
float g_fAutoCropX[kFilmTypeCount];
float g_fAutoCropY[kFilmTypeCount];
float g_fAutoCropWidth[kFilmTypeCount];
float g_fAutoCropHeight[kFilmTypeCount];
uint8_t g_bCreateSubFolder;
uint8_t g_bDontRemindMe;
uint8_t g_bIgnorThisUpdate;
int32_t g_nScanCount;
uint8_t g_bColorRestore;
uint8_t g_bKeepBothScan;
int32_t g_nIALastSetting;
int32_t g_nHighlightLevel;
int32_t g_nShadowLevel;
int32_t g_nContrastLevel;
int32_t g_nBrightnessLevel;
float g_fIgnorSWVersion;
float g_fIgnorFWVersion;
uint8_t g_bOnlyFirstStripDmin;
uint8_t g_bLoadImage;
uint8_t g_bSaveDebugTif;
uint8_t g_bCheckDisk;
uint8_t g_bRemindMatters;
uint8_t g_bEmbedColorProfile;

namespace {
// Default range for Int keys without bounds of their own: the whole int32_t range.
// SetSettingFromText parses with strtoll, so this bound is what refuses values that fit in a long
// long but not in int32_t.
constexpr double kIntMin = INT32_MIN;
constexpr double kIntMax = INT32_MAX;
// Resolutions: a zero or negative dpi would divide by zero further on.
constexpr double kDpiMax = 65535;

// Builder for the key table: each call appends one entry, or kFilmTypeCount entries for the plural
// forms. The order of the calls is the order of SettingKeys() and of the elements in the saved
// file.
class KeyTable {
public:
    std::vector<SettingKey> keys;

    void Bool(const char* name, uint8_t* v, int def) { Add(name, SettingType::Bool, v, def, 0, 1); }
    // One Bool key per film type bound to v[0..kFilmTypeCount-1], so `v` must have kFilmTypeCount
    // elements; "IR" gives IR_0, IR_1 and IR_2.
    void Bools(const char* name, uint8_t* v, int def)
    {
        for (int i = 0; i < kFilmTypeCount; ++i)
            Add(Suffixed(name, i), SettingType::Bool, &v[i], def, 0, 1);
    }
    void Int(const char* name, int32_t* v, int def, double lo = kIntMin, double hi = kIntMax)
    {
        Add(name, SettingType::Int, v, def, lo, hi);
    }
    void Ints(const char* name, int32_t* v, int def, double lo = kIntMin, double hi = kIntMax)
    {
        for (int i = 0; i < kFilmTypeCount; ++i)
            Add(Suffixed(name, i), SettingType::Int, &v[i], def, lo, hi);
    }
    // The range 0..255 makes ClampTo<uint8_t> always land inside the byte. Unlike Bool, any byte
    // value is kept rather than folded to 0 or 1.
    void Byte(const char* name, uint8_t* v, int def) { Add(name, SettingType::Byte, v, def, 0, 255); }
    void Float(const char* name, float* v, double def, double lo = -1e9, double hi = 1e9)
    {
        Add(name, SettingType::Float, v, def, lo, hi);
    }
    void Floats(const char* name, float* v, double def, double lo, double hi)
    {
        for (int i = 0; i < kFilmTypeCount; ++i)
            Add(Suffixed(name, i), SettingType::Float, &v[i], def, lo, hi);
    }
    // String keys carry only defaultText; the numeric fields are zero and unused. A null default
    // is only given for Directory, which ResetSettings skips, so the null never reaches FromUTF8.
    void String(const char* name, wxString* v, const char* def)
    {
        keys.push_back(SettingKey{name, SettingType::String, v, 0, def, 0, 0});
    }

private:
    // For example, ("DNRIntensity", 2) gives "DNRIntensity_2".
    static std::string Suffixed(const char* name, int i) { return std::string(name) + "_" + std::to_string(i); }
    void Add(const std::string& name, SettingType t, void* v, double def, double lo, double hi)
    {
        keys.push_back(SettingKey{name, t, v, def, nullptr, lo, hi});
    }
};

// Reading is by element name, so a file written before a key was added still loads. The missing
// key keeps whatever value its variable held, which is the default after ResetSettings.
std::vector<SettingKey> BuildTable()
{
    KeyTable t;
    t.Bool("DMin", &g_bDMin, 1);
    t.Bool("AdjImgApplyToAllFrame", &g_bAdjImgApplyToAllFrame, 0);
    t.Bools("EnableDefaultDPI", g_bEnableDefaultDPI, 0);
    t.Int("ColorDepth", &g_nColorDepth, 0, 0, 1);  // the frame window offers "8 bit" and "16 bit"
    t.Int("SpeedMode", &g_nSpeedMode, 1, 0, 2);  // fast (model 81), normal, quality
    t.Int("ScanMode", &g_nScanMode, 1, 0, 255);  // copied into one byte of the scan parameters
    t.Int("FilmFormat", &g_nFilmFormat, 2);
    t.Ints("DefaultDPI", g_nDefaultDPI, 3200, 1, kDpiMax);
    t.Int("DPISelect", &g_nDPISelect, 0);
    t.Int("DPI", &g_nDPI, 1000, 1, kDpiMax);
    t.Int("OutputDPI", &g_nOutputDPI, 1000, 1, kDpiMax);
    t.Int("Unit", &g_nUnit, 0, 0, 2);
    t.Bools("IR", g_bIR, 0);
    t.Ints("PrescanDPI", g_nPrescanDPI, 320, 1, kDpiMax);
    // Directory's default comes from elsewhere (see ResetSettings), hence nullptr.
    t.String("Directory", &g_strSaveDir, nullptr);
    t.Int("RotateMode", &g_nRotateMode, 2);
    t.String("ImageName", &g_strImageName, "image");
    t.String("Subject", &g_strSubject, "");
    t.String("Comments", &g_strComments, "");
    t.String("Keyword", &g_strKeyword, "");
    t.Int("FileType", &g_nFileType, 0, 0, 1);  // 0 JPEG, 1 TIFF
    t.Int("JPEGdegree", &g_nJPEGdegree, 1);
    t.Int("JPEGQuality", &g_nJPEGQuality, 100, 0, 100);
    t.Int("MagicTouchDegree", &g_nMagicTouchDegree, 1);
    t.Byte("Sharing", &g_bSharing, 0);
    t.Byte("CloudStorage", &g_bCloudStorage, 0);
    t.Int("SharingItem", &g_nSharingItem, 0);
    t.Int("CloudStorageItem", &g_nCloudStorageItem, 0);
    // -1 means "the device's frame index"; the upper bound leaves room for the increment after a scan.
    t.Int("StartNumber", &g_nStartNumber, 1, -1, 999999999);
    // The file number is zero-padded to Digits + 1 places: 1 to 6, as the naming controls offer.
    t.Int("Digits", &g_nDigits, 3, 0, 5);
    t.Int("MultiSampleList", &g_nMultiSampleList, 0);
    t.Byte("TrailingIndex", &g_bTrailingIndex, 1);
    t.Ints("GEMLevel", g_nGEMLevel, 0);
    t.Bools("GEM", g_bGEM, 0);
    t.Ints("ROCLevel", g_nROCLevel, 0);
    t.Bools("ROC", g_bROC, 0);
    t.Int("ExposureR", &g_nExposureR, 100);
    t.Int("ExposureG", &g_nExposureG, 101);
    t.Int("ExposureB", &g_nExposureB, 101);
    t.Bools("AutoExposure", g_bAutoExposure, 0);
    t.Bools("MultipleExposure", g_bMultipleExposure, 0);
    t.Bools("MultipleSampling", g_bMultipleSampling, 0);
    t.Bools("AutoBalance", g_bAutoBalance, 0);
    t.Bools("AutoColor", g_bAutoColor, 0);
    t.Bools("AutoContrast", g_bAutoContrast, 1);
    t.Int("BrandType", &g_nBrandType, 0);
    t.Int("FilmTermType", &g_nFilmTermType, 0);
    t.Int("FilmType", &g_nFilmType, 0, 0, kFilmTypeCount - 1);  // indexes the per-film-type arrays
    t.Bools("DNR", g_bDNR, 0);
    t.Ints("DNRIntensity", g_nDNRIntensity, 100, 0, 200);  // the noise reduction slider
    t.Int("FilmIndex", &g_nFilmIndex, 1);
    t.Bools("AutoCrop", g_bAutoCrop, 0);
    // The default crop is a fraction of the scan area; a negative width or height reaches back
    // from X or Y.
    t.Floats("AutoCrop_X", g_fAutoCropX, 0.0, 0.0, 1.0);
    t.Floats("AutoCrop_Y", g_fAutoCropY, 0.0, 0.0, 1.0);
    t.Floats("AutoCrop_Width", g_fAutoCropWidth, 1.0, -1.0, 1.0);
    t.Floats("AutoCrop_Height", g_fAutoCropHeight, 1.0, -1.0, 1.0);
    t.Bool("CreateSubFolder", &g_bCreateSubFolder, 1);
    t.Bool("DontRemindMe", &g_bDontRemindMe, 0);
    t.Bool("IgnorThisUpdate", &g_bIgnorThisUpdate, 0);
    t.String("Lang", &g_strLang, "");
    t.Int("ScanCount", &g_nScanCount, 0);
    t.Bool("ColorRestore", &g_bColorRestore, 0);
    t.Bool("KeepBothScan", &g_bKeepBothScan, 0);
    t.Int("IALastSetting", &g_nIALastSetting, 0);
    t.Int("HighlightLevel", &g_nHighlightLevel, 0);
    t.Int("ShadowLevel", &g_nShadowLevel, 0);
    t.Int("ContrastLevel", &g_nContrastLevel, 0, -100, 100);  // the adjust setting sliders
    t.Int("BrightnessLevel", &g_nBrightnessLevel, 0, -100, 100);
    t.Float("IgnorSWVersion", &g_fIgnorSWVersion, 0.0);
    t.Float("IgnorFWVersion", &g_fIgnorFWVersion, 0.0);
    t.Bool("OnlyFirstStripDmin", &g_bOnlyFirstStripDmin, 0);
    t.Bool("LoadImage", &g_bLoadImage, 0);
    t.Bool("SaveDebugTif", &g_bSaveDebugTif, 0);
    t.Bool("CheckDisk", &g_bCheckDisk, 1);
    t.Bool("RemindMatters", &g_bRemindMatters, 1);
    // Added after the keys above: finished TIFF and JPEG files carry their ICC profile.
    t.Bool("EmbedColorProfile", &g_bEmbedColorProfile, 1);
    return t.keys;
}

// These match a key by the address of its variable rather than by name, so only the one entry
// bound to that variable is treated specially.
bool IsDirectoryKey(const SettingKey& k) { return k.value == &g_strSaveDir; }
bool IsLangKey(const SettingKey& k) { return k.value == &g_strLang; }
bool IsImageNameKey(const SettingKey& k) { return k.value == &g_strImageName; }


// An empty path is false without touching the file system. The error_code overload turns a failure
// such as a missing parent or denied access into false instead of an exception.
bool FolderExists(const wxString& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(std::filesystem::path(NarrowPath(path)), ec);
}

// Clamps in double before the cast, so the cast always receives a value inside [lo, hi]. For
// example, a Byte read as 300 becomes 255, and a DPI read as 0 becomes 1.
template <typename T>
T ClampTo(double v, const SettingKey& k)
{
    if (v < k.lo)
        v = k.lo;
    if (v > k.hi)
        v = k.hi;
    return static_cast<T>(v);
}

// Every case passes the variable's current value as the fallback, so a missing or unreadable child
// leaves the variable unchanged. A Bool value of any nonzero form is stored as 1.
void ReadKey(const OrvikXmlNode& root, const SettingKey& k)
{
    const char* name = k.name.c_str();
    switch (k.type) {
    case SettingType::Bool: {
        uint8_t& v = *static_cast<uint8_t*>(k.value);
        v = root.ReadBool(name, v != 0) ? 1 : 0;
        break;
    }
    case SettingType::Byte: {
        uint8_t& v = *static_cast<uint8_t*>(k.value);
        v = ClampTo<uint8_t>(root.ReadInt(name, v), k);
        break;
    }
    case SettingType::Int: {
        int32_t& v = *static_cast<int32_t*>(k.value);
        v = ClampTo<int32_t>(root.ReadInt(name, v), k);
        break;
    }
    case SettingType::Float: {
        float& v = *static_cast<float*>(k.value);
        v = ClampTo<float>(root.ReadFloat(name, v), k);
        break;
    }
    case SettingType::String: {
        wxString& v = *static_cast<wxString*>(k.value);
        if (IsDirectoryKey(k)) {
            // Only a folder that still exists becomes the output folder.
            wxString dir = root.ReadString(name, wxString());
            if (FolderExists(dir)) {
                if (!dir.EndsWith("/"))
                    dir += "/";
                v = dir;
            }
        } else if (IsImageNameKey(k)) {
            // A name that leads out of the output folder keeps the name held before.
            const wxString text = root.ReadString(name, v);
            if (!ImageNameHasPath(text))
                v = text;
        } else {
            v = root.ReadString(name, v);
        }
        break;
    }
    }
}

// Appends a new child on each call, so a root that already holds the key would get it twice.
// SaveModelSettings always writes into a freshly created document.
void WriteKey(OrvikXmlNode& root, const SettingKey& k)
{
    const char* name = k.name.c_str();
    switch (k.type) {
    case SettingType::Bool: root.WriteBool(name, *static_cast<uint8_t*>(k.value) != 0); break;
    case SettingType::Byte: root.WriteInt(name, *static_cast<uint8_t*>(k.value)); break;
    case SettingType::Int: root.WriteInt(name, *static_cast<int32_t*>(k.value)); break;
    case SettingType::Float: root.WriteFloat(name, *static_cast<float*>(k.value)); break;
    case SettingType::String: root.WriteString(name, *static_cast<wxString*>(k.value)); break;
    }
}

// Keys the last model file held a value for (function-local: ResetSettings runs during static
// initialisation).
std::set<std::string>& KeysFromFile()
{
    static std::set<std::string> keys;
    return keys;
}

// The defaults hold from the start of the program, before anything reads a file.
const bool g_bDefaultsSet = [] {
    // Runs at static initialisation. The variables defined above in this file are initialised
    // earlier in the same order, so they exist by then. Directory and Lang belong to another file
    // and are skipped by ResetSettings, so their construction order does not matter.
    ResetSettings();
    return true;
}();
}  // namespace

// "scans/img" and a name with an embedded NUL are true; "img_001" is false.
bool ImageNameHasPath(const wxString& name)
{
    return name.find('/') != wxString::npos || name.find(wxUniChar(0)) != wxString::npos;
}

const std::vector<SettingKey>& SettingKeys()
{
    // Built once, on first use. The entries only point at the variables, so the table stays const
    // while the values change.
    static const std::vector<SettingKey> keys = BuildTable();
    return keys;
}

// Linear search with an exact, case-sensitive name and the suffix included ("IR_1", not "IR").
// Returns the first match, or nullptr for an unknown name.
const SettingKey* FindSettingKey(const std::string& name)
{
    for (const SettingKey& k : SettingKeys())
        if (k.name == name)
            return &k;
    return nullptr;
}

// Clears the set of keys seen first, so ModelFileHasSetting reports false for every key until the
// next LoadModelSettings. Bool and Byte share uint8_t storage and so share one assignment.
void ResetSettings()
{
    KeysFromFile().clear();
    for (const SettingKey& k : SettingKeys()) {
        switch (k.type) {
        case SettingType::Bool:
        case SettingType::Byte: *static_cast<uint8_t*>(k.value) = static_cast<uint8_t>(k.defaultNumber); break;
        case SettingType::Int: *static_cast<int32_t*>(k.value) = static_cast<int32_t>(k.defaultNumber); break;
        case SettingType::Float: *static_cast<float*>(k.value) = static_cast<float>(k.defaultNumber); break;
        case SettingType::String:
            if (!IsDirectoryKey(k) && !IsLangKey(k))
                *static_cast<wxString*>(k.value) = wxString::FromUTF8(k.defaultText);
            break;
        }
    }
}

void ResetSettingsState()
{
    ResetSettings();
    ClearLangTables();
}

// A uint8_t passed to to_string is promoted to int, so a flag prints as "1", not as a character.
// Floats print with six decimals, so 0.5 gives "0.500000".
std::string SettingValueText(const SettingKey& k)
{
    char buf[64];
    switch (k.type) {
    case SettingType::Bool:
    case SettingType::Byte: return std::to_string(*static_cast<uint8_t*>(k.value));
    case SettingType::Int: return std::to_string(*static_cast<int32_t*>(k.value));
    case SettingType::Float:
        std::snprintf(buf, sizeof buf, "%f", static_cast<double>(*static_cast<float*>(k.value)));
        return buf;
    case SettingType::String: return static_cast<wxString*>(k.value)->ToStdString(wxConvUTF8);
    }
    return std::string();
}

// Unlike ReadKey, this refuses out-of-range input instead of clamping it. On any failure the
// variable is left untouched and only `reason` is set.
bool SetSettingFromText(const SettingKey& k, const std::string& text, std::string& reason)
{
    char* end = nullptr;
    // errno is cleared first so that an ERANGE seen below comes from this strtoll or strtod call
    // only.
    errno = 0;
    switch (k.type) {
    case SettingType::Bool:
    case SettingType::Byte:
    case SettingType::Int: {
        const long long v = std::strtoll(text.c_str(), &end, 10);
        // Empty text, overflow and trailing characters are refused: "12abc" fails. Leading
        // whitespace is skipped by strtoll, so " 12" is accepted.
        if (text.empty() || errno != 0 || *end != '\0') {
            reason = "not a whole number: " + text;
            return false;
        }
        // Bool keys have bounds 0 and 1, so "2" gives "must be between 0 and 1".
        if (v < k.lo || v > k.hi) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "must be between %.0f and %.0f", k.lo, k.hi);
            reason = buf;
            return false;
        }
        if (k.type == SettingType::Int)
            *static_cast<int32_t*>(k.value) = static_cast<int32_t>(v);
        else
            *static_cast<uint8_t*>(k.value) = static_cast<uint8_t>(v);
        return true;
    }
    case SettingType::Float: {
        // strtod accepts forms such as "1e-1"; "inf" and "nan" parse but are refused by isfinite.
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(v)) {
            reason = "not a number: " + text;
            return false;
        }
        if (v < k.lo || v > k.hi) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "must be between %g and %g", k.lo, k.hi);
            reason = buf;
            return false;
        }
        *static_cast<float*>(k.value) = static_cast<float>(v);
        return true;
    }
    case SettingType::String: {
        // FromUTF8 gives an empty string for invalid UTF-8. That is told apart from empty input,
        // which is a valid empty value.
        wxString value = wxString::FromUTF8(text.c_str(), text.size());
        if (value.empty() && !text.empty()) {
            reason = "not UTF-8 text";
            return false;
        }
        wxString decoded;
        // The value must survive the file's own encoding, so a string that could not be read back
        // is refused. Each UTF-16 code unit takes six digits, so 683 ASCII characters give 4098
        // digits, over kXmlStringEncodedMax. A character outside the BMP uses two units and counts
        // twice.
        const std::string encoded = EncodeXmlString(value);
        if (!DecodeXmlString(encoded, decoded) || decoded != value) {
            reason = "longer than " + std::to_string(kXmlStringCharsMax) + " characters";
            return false;
        }
        // The folder must exist at the time it is set, and it gets the same trailing "/" that
        // ReadKey adds.
        if (IsDirectoryKey(k)) {
            if (!FolderExists(value)) {
                reason = "no such folder: " + text;
                return false;
            }
            if (!value.EndsWith("/"))
                value += "/";
        }
        if (IsImageNameKey(k) && ImageNameHasPath(value)) {
            reason = "a file name cannot hold \"/\": " + text;
            return false;
        }
        *static_cast<wxString*>(k.value) = value;
        return true;
    }
    }
    return false;
}

// g_strWorkDir is joined with no separator, so it is expected to end with one.
wxString GlobalSettingsPath() { return g_strWorkDir + "setup_1.00.xml"; }

// For example, model code 5 gives "setup_1.00_5.xml".
wxString ModelSettingsPath(int modelCode) { return g_strWorkDir + wxString::Format("setup_1.00_%i.xml", modelCode); }

// Does not reset first: keys absent from the file keep their current values, and the set of keys
// seen only grows until ResetSettings. A key counts as present whenever its Value attribute
// exists, even when that value was unreadable or was clamped.
bool LoadModelSettings()
{
    OrvikXml xml;
    if (!xml.Load(ModelSettingsPath(g_nModelCode)))
        return false;
    const OrvikXmlNode root = xml.Root();
    std::string text;
    for (const SettingKey& k : SettingKeys()) {
        ReadKey(root, k);
        if (root.GetValueText(k.name.c_str(), text))
            KeysFromFile().insert(k.name);
    }
    return true;
}

bool ModelFileHasSetting(const std::string& name) { return KeysFromFile().count(name) != 0; }

// For example, with the list {300, 600, 1200, 2400} and DPI at its default 1000, the distances are
// 700, 400, 200 and 1400, so DPI becomes 1200. With {900, 1100} both are 100 away, and the tie
// rule picks 900. An empty list changes nothing.
void SettleDefaultResolutions(const std::vector<int>& resolutions)
{
    if (resolutions.empty())
        return;
    for (const char* name : {"DPI", "OutputDPI"}) {
        const SettingKey* k = FindSettingKey(name);
        int32_t& dpi = *static_cast<int32_t*>(k->value);
        // A value from the file, a value the user changed, and a default already on the list are
        // all left alone.
        if (ModelFileHasSetting(name) || dpi != static_cast<int32_t>(k->defaultNumber) ||
            std::find(resolutions.begin(), resolutions.end(), dpi) != resolutions.end())
            continue;
        int nearest = resolutions.front();
        for (int r : resolutions) {
            const int d = std::abs(r - dpi), best = std::abs(nearest - dpi);
            if (d < best || (d == best && r < nearest))
                nearest = r;
        }
        dpi = nearest;
    }
}

// Builds a fresh document, so each key appears exactly once and in table order. On failure Save
// leaves the previous file whole, and a warning is logged.
bool SaveModelSettings()
{
    OrvikXml xml;
    xml.Create("1.0", "root");
    OrvikXmlNode root = xml.Root();
    for (const SettingKey& k : SettingKeys())
        WriteKey(root, k);
    if (xml.Save(ModelSettingsPath(g_nModelCode)))
        return true;
    ORVIK_LOG("cannot write " + ModelSettingsPath(g_nModelCode), LOG_WARNING);
    return false;
}

// Only these two keys are read, each falling back to its current value. Nothing is recorded for
// ModelFileHasSetting.
bool LoadGlobalSettings()
{
    OrvikXml xml;
    if (!xml.Load(GlobalSettingsPath()))
        return false;
    g_strLang = xml.Root().ReadString("Lang", g_strLang);
    g_strSimulatedScanner = xml.Root().ReadString("SimulatedScanner", g_strSimulatedScanner);
    return true;
}

// Lang is always written, even when empty. SimulatedScanner is omitted when empty, so a later load
// leaves that variable at whatever it held.
bool SaveGlobalSettings()
{
    OrvikXml xml;
    xml.Create("1.0", "root");
    OrvikXmlNode root = xml.Root();
    root.WriteString("Lang", g_strLang);
    if (!g_strSimulatedScanner.empty())
        root.WriteString("SimulatedScanner", g_strSimulatedScanner);
    if (xml.Save(GlobalSettingsPath()))
        return true;
    ORVIK_LOG("cannot write " + GlobalSettingsPath(), LOG_WARNING);
    return false;
}
