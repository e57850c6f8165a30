// The scanner models: one row per 16-bit model code (the inquiry's code) with its data folder, the
// image-processing library's model number, the default film-base triple, the base resolution and the
// rules in which models differ, each a named flag. Every layer asks this table by flag name; a code
// without a row gets the "any other" row. Adding a model is one row in model_facts.cpp (plus its
// tuning files in data/<folder>/).
#pragma once

#include <cstdint>

struct IPModelFacts {
    enum Flag : uint64_t {
        // -- device and controller
        FilmStepsSwapped = 1ull << 0,         // FilmPrevStep / FilmNextStep directions swapped
        DottedVersion = 1ull << 1,            // the driver version text gets "." after its first character
        FirmwareFromFile = 1ull << 2,         // firmware written from a file path; 120 s settle afterwards
        AnyFirmwareImage = 1ull << 3,         // accepts a firmware image made for any model
        ScanArgumentByte = 1ull << 4,         // ScanParam byte 83 carries the scan argument
        HolderKindFromInsertion = 1ull << 5,  // holder kind kept from insertion only, not from every poll
        // -- windows and start-up
        DMinMenu = 1ull << 6,                 // menu item "Menu_Scan_DMin"
        UserManual = 1ull << 7,               // menu item "Menu_Help_UserManual"
        HardwareErrorCheck = 1ull << 8,       // hardware error 1 reported at start, refuses prescan and scan
        SpeedMode = 1ull << 9,                // the SpeedMode setting switches scan mode 0 and 3
        GemRoc = 1ull << 10,                  // GEM and ROC available
        SharingEdition = 1ull << 11,          // sharing edition without the "Customer" text
        AutoCalibrate = 1ull << 12,           // auto-calibrate button and the 120 film type menu
        HardwareFlag = 1ull << 13,            // the About window reads the hardware flag
        FilmCatalogue = 1ull << 14,           // film catalogue names and film term on the preview
        // -- prescan and scan
        Rotates = 1ull << 15,                 // files come turned a quarter (outside holder kind 3)
        InfraredA = 1ull << 16,               // infrared on positive film in holder kind 0
        InfraredB = 1ull << 17,               // infrared on positive film
        Infrared16Bit = 1ull << 18,           // infrared prescan in format 12 (16 bits)
        TwoPassInfrared = 1ull << 19,         // 16-bit infrared scans of dense film in two passes
        Tone = 1ull << 20,                    // tone model: tone tables, saturation, colour shift
        DMinSetting = 1ull << 21,             // the DMin setting applies the film base on negatives
        DetectFramesOnColour = 1ull << 22,    // frames found on the colour file even with infrared
        PositionCheck = 1ull << 23,           // frame-position check and film move on the prescan file
        NativeResolution = 1ull << 24,        // the device delivers any resolution (no interpolation)
        Cap5000 = 1ull << 25,                 // device resolution capped at 5000 dpi, interpolated in both axes
        InterpolateVertical = 1ull << 26,     // interpolation in height only
        InterpolateWidthMax2 = 1ull << 27,    // width interpolation at most 2x
        Interpolate3600 = 1ull << 28,         // own interpolation in both axes above 3600 dpi
        ResampleAfterScan = 1ull << 29,       // prescan files resampled from the base resolution
        MedianInSpeedMode = 1ull << 30,       // median filter in scan mode 3
        // -- image-processing library
        BalanceV3 = 1ull << 31,               // V3 balance tuning (RGB_Balance_V3-CCD.INI)
        ExposureOnInsetFrame = 1ull << 32,    // exposure measured 4 % inside the picture, no positive limit
        ExposurePositiveDarkLevel = 1ull << 33,  // positive-film exposure from the histogram's dark level
        AutoCropByHolder = 1ull << 34,        // auto-crop tuning "KV10/AUTOCROP_V2-KV10 - 120/135.INI" and
                                              // the minimum frame by holder format and film
        AutoCropNegativeAsPositive = 1ull << 35,  // colour negatives use the AUTOCROP_POS section
        AutoCropStripFrame = 1ull << 36,      // minimum frame 40 % of the picture
        AutoCropWholePicture = 1ull << 37,    // the whole picture is the one frame
        AutoCropInset5 = 1ull << 38,          // the one frame is the picture inset by 5 %
        AutoCropFixedStrip = 1ull << 39,      // positives and colour negatives: the one frame inset by 10 %
        FirmwareFamilyShared = 1ull << 40,    // takes its firmware family's images on any EEPROM kind
    };

    int code;                  // 0 in the "any other" row
    const char* folder;        // data folder under "data/"
    const char* tuningFolder;  // folder of the V2 balance and colour tuning; null: `folder`
    const char* autoCropFolder;  // folder of AUTOCROP_V2.INI; null: `folder`
    int libraryModel;          // model number of the image-processing library
    bool hasFilmBase;          // false: the current film-base triple is kept
    int16_t filmBase[3];       // default film-base triple R, G, B
    int baseResolution;        // resolution the interpolating models scan at, 0 for none
    uint64_t flags;
    // Firmware families: the family this model's firmware images belong to, and the family of
    // images the device takes when its EEPROM is of kind 27 (0: none).
    int firmwareFamily = 0;
    int firmwareTakes = 0;

    bool Has(Flag f) const { return (flags & f) != 0; }
    // The first V3 tuning (V3 balance without the tone model's rules).
    bool V3WithoutTone() const { return Has(BalanceV3) && !Has(Tone); }
    const char* V2TuningFolder() const { return tuningFolder ? tuningFolder : folder; }
    const char* AutoCropFolder() const { return autoCropFolder ? autoCropFolder : folder; }
};

// The row of a model code ("any other" for codes without a row).
const IPModelFacts& IPModelFor(int code);
// Shorthand: does model `code` have `flag`?
inline bool IPModelHas(int code, IPModelFacts::Flag flag) { return IPModelFor(code).Has(flag); }

// Every row, "any other" last (tests and tools walk the table).
const IPModelFacts* IPModelRows(int& count);
