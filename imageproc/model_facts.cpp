#include "imageproc/model_facts.h"

#include <iterator>

namespace {
using F = IPModelFacts;

// Flags most models share; a row adds its own.
constexpr uint64_t kPlain = F::GemRoc | F::NativeResolution;
// The 120 film scanners with the auto-calibrate button (infrared in holder kind 0).
constexpr uint64_t kCalibrating = F::AutoCalibrate | F::InfraredA | F::AutoCropByHolder;
constexpr uint64_t kMediumFormat = kCalibrating | F::HolderKindFromInsertion | F::HardwareFlag | F::FirmwareFamilyShared;
// Film-strip scanners whose files come turned.
constexpr uint64_t kStrip = F::Rotates | F::ExposurePositiveDarkLevel | F::AutoCropStripFrame;
// Strip scanners whose positives and colour negatives are cropped by fixed margins.
constexpr uint64_t kFixedStrip = kStrip | F::AutoCropNegativeAsPositive | F::AutoCropFixedStrip;
constexpr uint64_t kDMin = F::DMinMenu | F::DMinSetting;
constexpr uint64_t kToneV3 = F::Tone | F::BalanceV3 | F::InfraredB | F::GemRoc;

// Firmware families (a row's last two numbers: its images' family, the family it takes with
// EEPROM kind 27). Model 86 takes the medium-format family's images, but its own images belong to
// no family.
constexpr int kFwKV10 = 1, kFwKV17 = 2, kFwKV16 = 3, kFwKV15 = 4;

#define TRIPLE(r, g, b) true, {r, g, b}
#define KEEP false, {0, 0, 0}

// code, folder, V2 tuning folder, auto-crop folder, library model, film base, base dpi, flags[,
// firmware family, family taken with EEPROM kind 27]
const IPModelFacts kRows[] = {
    {44, "KV13", nullptr, nullptr, 10, TRIPLE(139, 140, 137), 0, kPlain},
    {46, "KV16", nullptr, nullptr, 9, TRIPLE(137, 139, 133), 0, kPlain | kDMin, kFwKV16, kFwKV16},
    {47, "KV12", nullptr, nullptr, 7, TRIPLE(139, 140, 137), 0, kPlain | kStrip},
    {48, "KV16", nullptr, nullptr, 9, TRIPLE(137, 139, 133), 3600, F::GemRoc | kDMin, kFwKV16, kFwKV16},
    {49, "KV14", nullptr, nullptr, 6, TRIPLE(139, 140, 137), 0, F::GemRoc | F::Interpolate3600},
    {54, "KV15", nullptr, nullptr, 8, TRIPLE(136, 143, 135), 0, kPlain | kDMin, kFwKV15, kFwKV15},
    {58, "KV11", nullptr, nullptr, 5, KEEP, 5000, kFixedStrip | F::HardwareFlag | F::InterpolateVertical},
    {60, "KV10", nullptr, nullptr, 4, KEEP, 0, kMediumFormat | F::NativeResolution, kFwKV10, kFwKV10},
    {61, "KV10", nullptr, nullptr, 4, KEEP, 3200, kMediumFormat, kFwKV10, kFwKV10},
    {64, "KV10", nullptr, nullptr, 4, KEEP, 3200, kMediumFormat | F::FilmCatalogue, kFwKV10, kFwKV10},
    {65, "KV15", nullptr, nullptr, 8, TRIPLE(136, 143, 135), 3600, kDMin | F::InfraredB, kFwKV15, kFwKV15},
    {66, "KV10", nullptr, nullptr, 4, KEEP, 3200, kMediumFormat, kFwKV10, kFwKV10},
    {67, "KV10", nullptr, nullptr, 4, KEEP, 3200, kMediumFormat, kFwKV10, kFwKV10},
    {70, "KV17", nullptr, nullptr, 11, TRIPLE(136, 143, 135), 5000, kDMin | F::InfraredB | F::SharingEdition | F::FirmwareFamilyShared, kFwKV17, kFwKV17},
    {71, "KV17", nullptr, nullptr, 11, TRIPLE(136, 143, 135), 5000, kDMin | F::InfraredB | F::SharingEdition | F::FirmwareFamilyShared, kFwKV17, kFwKV17},
    {72, "KV19", nullptr, nullptr, 12, TRIPLE(136, 143, 135), 5000,
     F::FilmStepsSwapped | F::InfraredB | F::Infrared16Bit | F::SharingEdition},
    {77, "KV26", "KV12", "KV17", 13, TRIPLE(100, 100, 100), 5000, F::Cap5000 | F::UserManual | F::HardwareErrorCheck},
    {81, "KV21", nullptr, nullptr, 14, TRIPLE(139, 140, 137), 0,
     kStrip | F::NativeResolution | F::SpeedMode | F::DetectFramesOnColour | F::DottedVersion | F::FirmwareFromFile |
         F::AnyFirmwareImage},
    {83, "KV26", "KV12", "KV17", 13, TRIPLE(100, 100, 100), 5000, F::Cap5000},
    {84, "KV26", "KV12", "KV17", 13, TRIPLE(100, 100, 100), 5000, F::Cap5000},
    {85, "KV11", nullptr, nullptr, 5, KEEP, 5000, kFixedStrip | F::InterpolateVertical},
    {86, "KV10", nullptr, nullptr, 4, KEEP, 3200, kCalibrating, 0, kFwKV10},
    {87, "KV25", nullptr, nullptr, 15, TRIPLE(136, 140, 135), 3600, F::BalanceV3 | F::AutoCropWholePicture},
    {88, "KV22", nullptr, nullptr, 18, TRIPLE(139, 140, 137), 1800,
     F::GemRoc | kFixedStrip | F::ScanArgumentByte | F::ResampleAfterScan | F::MedianInSpeedMode},
    {89, "KV11", nullptr, nullptr, 5, KEEP, 5000, F::GemRoc | kFixedStrip | F::InterpolateVertical | F::PositionCheck},
    {90, "KV18", nullptr, nullptr, 16, TRIPLE(136, 143, 135), 5000, kToneV3 | F::DMinSetting | F::InterpolateWidthMax2},
    {91, "KV20", nullptr, nullptr, 17, TRIPLE(136, 143, 135), 5000,
     kToneV3 | F::FilmStepsSwapped | F::Infrared16Bit | F::InterpolateWidthMax2},
    {92, "KV23", nullptr, nullptr, 19, TRIPLE(136, 143, 135), 3600, kToneV3 | F::DMinSetting},
    {93, "KV24", nullptr, nullptr, 20, TRIPLE(140, 140, 140), 5000,
     kToneV3 | F::FilmStepsSwapped | F::Infrared16Bit | F::TwoPassInfrared | F::InterpolateWidthMax2 |
         F::ExposureOnInsetFrame | F::AutoCropInset5},
    // any other code
    {0, "KV10", nullptr, nullptr, 4, KEEP, 0, kPlain | F::AutoCropByHolder},
};

#undef TRIPLE
#undef KEEP

constexpr int kRowCount = static_cast<int>(std::size(kRows));
}  // namespace

const IPModelFacts& IPModelFor(int code)
{
    for (int i = 0; i + 1 < kRowCount; ++i)
        if (kRows[i].code == code)
            return kRows[i];
    return kRows[kRowCount - 1];
}

const IPModelFacts* IPModelRows(int& count)
{
    count = kRowCount;
    return kRows;
}
