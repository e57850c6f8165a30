// Film terms: the ".ft" reader, the film term (three 65536-entry curves, one grey curve for
// "Generic B&W") and the catalogue's names; lists and application live on CIP_ImageProcess.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imageproc/ip_string.h"

class CIP_FilmTermReader {
public:
    static constexpr int kCurveValues = 196608;  // 3 x 65536, interleaved red, green, blue

    CIP_FilmTermReader();
    virtual bool ParseLine(const char* line);
    virtual bool ParseFilmLevel(const char* value);
    virtual ~CIP_FilmTermReader();
    CIP_FilmTermReader(const CIP_FilmTermReader&) = delete;
    CIP_FilmTermReader& operator=(const CIP_FilmTermReader&) = delete;

    // Reads the file line by line; false on the first line that does not parse (reported on
    // standard output), on a list left without its ";" at the end, or when the file cannot be opened.
    bool ReadFile(const char* path);

    IPString m_strVersion;
    IPString m_strModelName;
    int32_t m_nFilmDefault = 250;
    float m_fDMin[3] = {0, 0, 0};
    int32_t m_nFilmClass = 1;
    int32_t m_nColorBits = 8;
    IPString m_strManufacturer;
    IPString m_strFilmName;
    int32_t m_nCreationDate[3] = {1, 1, 2000};
    float m_fDMinHsv[3] = {0, 0, 0};
    int32_t m_nFilmExposure = 0;
    int32_t m_nFilmGain = 0;
    int32_t m_nValuesRead = 0;
    float* m_pValues = nullptr;  // kCurveValues floats, zeroed at construction
    float m_fMatrix[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    int32_t m_nFilmBalance[3] = {100, 100, 100};
    int32_t m_nFilmLevel[3] = {-1, -1, -1};

private:
    enum class Pending { None, Version, ModelName, Manufacturer, FilmName, FilmClass, Lut };
    bool ContinueText(const char* text);
    bool ContinueLut(const char* text);
    bool FinishClass();
    Pending m_pending = Pending::None;
    std::string m_text;  // text value being collected over lines
};

class OrvikIPFilmTerm {
public:
    // Builds the tables from a reader that has read its file (takes ownership).
    OrvikIPFilmTerm(const std::string& path, std::unique_ptr<CIP_FilmTermReader> reader);
    virtual ~OrvikIPFilmTerm();

    const std::string& Path() const { return m_strPath; }
    const CIP_FilmTermReader& Reader() const { return *m_pReader; }
    const char* FilmName() const { return m_pReader->m_strFilmName.c_str(); }
    bool IsGrey() const { return !m_grey.empty(); }
    // Table of a channel (0..2); the grey table for every channel of "Generic B&W".
    const uint16_t* Table(int channel) const;

private:
    std::string m_strPath;
    std::unique_ptr<CIP_FilmTermReader> m_pReader;
    std::vector<uint16_t> m_red, m_green, m_blue, m_grey;
};

// Case-insensitive comparison of film names (ASCII).
bool IPSameFilmName(const char* a, const char* b);

// Catalogue display name for film type 0 positive, 1 colour negative, 2 black-and-white, a brand
// index and a film index; empty for any other combination. `lookup` turns the language keys
// "Base_Generic", "Base_Negative", "Base_BW", "Base_Positive" into texts (the keys themselves when
// not given).
std::string GetFilmName(int filmType, int brand, int film,
                        const std::function<std::string(const std::string&)>& lookup = nullptr);
// Brand names of a film type (index 0 is the generic entry, shown as "Base_Generic").
std::vector<std::string> GetFilmBrands(int filmType);
