// The contract between Quorin and a scanner device library: command ids, the byte-packed
// little-endian records passed with them, and the one C entry point `ScannerDeviceIO`.
// Quorin and the simulated scanner (plugins/sim/) both include this header. Records are laid out
// for a 64-bit process: every pointer takes 8 bytes, and every field keeps its order and width.
// Static assertions pin each size and offset, so a change that moves a field fails to compile.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 8, "the device records are laid out for a 64-bit process");
static_assert(sizeof(float) == 4, "device records carry 32-bit floats");

// Command ids of ScannerDeviceIO.
enum ScannerCommandId : int32_t {
    ID_LoadLibrary = 1,
    ID_FreeLibrary = 2,
    ID_FindFirstScanner = 3,
    ID_FindNextScanner = 4,
    ID_SetScanner = 5,
    ID_GetDriverVersion = 6,
    ID_UpdateFirmware = 7,
    ID_FilmEject = 8,
    ID_FilmMove = 9,
    ID_FilmMoveStep = 10,
    ID_GetFilmIndex = 12,
    ID_AutoFocus = 14,
    ID_GetErrorCode = 18,
    ID_GetStatus = 21,
    ID_GetInquiryData = 22,
    ID_DminAlignment = 23,
    ID_HolderPrepare = 26,
    ID_DminAlignmentFilm = 27,
    ID_Scan = 32,
    ID_GetDmin = 33,
    ID_GetFunctionInfo = 35,
    ID_Reset = 36,
    ID_SetFilmIndex = 38,
    ID_SetLogFolder = 47,
    ID_SetWorkFolder = 48,
    ID_DoCalibration = 51,
    ID_GetHardwareFlag = 52,
    ID_UpdateFirmwareFile = 53,
    ID_GetScanCount = 1010,
    ID_ClearScanCount = 1013,
    ID_GetHardwareError = 1026,
    // Quorin's own commands for libraries that reach several devices (the SANE library); other
    // libraries answer 0.
    ID_ChooseDevice = 2001,        // narrow device name, NUL-terminated; "" = automatic choice
    ID_GetDeviceListEntry = 2002,  // DeviceListEntry; 0 = no entry at that index
};

// Error codes the program interprets (ID_GetErrorCode).
constexpr int32_t kDeviceErrorBusy = 0x20401;
constexpr int32_t kDeviceErrorNoHolder1 = 0x92001;
constexpr int32_t kDeviceErrorNoHolder2 = 0x93001;
constexpr int32_t kDeviceErrorFilmStuck1 = 0x98083;
constexpr int32_t kDeviceErrorFilmStuck2 = 0x98084;
constexpr int32_t kDeviceErrorTrayCoverOpen = 0x98085;
constexpr int32_t kDeviceErrorFilmStuck3 = 0x98086;
// Further codes of Quorin's device libraries: logged, and the device-lost code also shown.
constexpr int32_t kDeviceErrorInvalid = 0x90001;      // a parameter or option value was refused
constexpr int32_t kDeviceErrorCancelled = 0x90004;    // the scan was stopped
constexpr int32_t kDeviceErrorNoDevice = 0x90005;     // no such device
constexpr int32_t kDeviceErrorUnsupported = 0x90006;  // the device cannot do this
constexpr int32_t kDeviceErrorDeviceLost = 0x9A010;   // I/O error: the device stopped answering
constexpr int32_t kDeviceErrorNoMemory = 0x9A011;
constexpr int32_t kDeviceErrorAccessDenied = 0x9A012;
constexpr int32_t kDeviceErrorBadData = 0x9A013;      // the device delivered data that makes no sense
// No film at this frame of a holder whose earlier frames had film: the frame before it is the last
// one loaded, and the status reports it as the last frame from now on.
constexpr int32_t kDeviceErrorPastLastFrame = 0x9A014;

// Status word bits (ID_GetStatus).
constexpr int32_t kStatusHolderEvent1 = 1 << 0;
constexpr int32_t kStatusHolderInserted = 1 << 1;
constexpr int32_t kStatusHolderKind2 = 1 << 2;
constexpr int32_t kStatusReady = 1 << 3;
constexpr int32_t kStatusLastFrame = 1 << 4;
constexpr int32_t kStatusHolderEvent2 = 1 << 5;
constexpr int32_t kStatusHolderKind6 = 1 << 6;
constexpr int32_t kStatusBit7 = 1 << 7;  // holder-kind bit, also the calibration request

// Scan data formats (ScanParam::nFormat, ScanDataBlock::nFormat).
enum ScanDataFormat : int32_t {
    kFormatRGB8 = 3,
    kFormatRGB16 = 7,
    kFormatRGBI8 = 8,
    kFormatRGBI16 = 12,
};

// Bytes per delivered pixel of a format (0 for an unknown format).
constexpr int BytesPerDevicePixel(int32_t format)
{
    return format == kFormatRGB8 ? 3 : format == kFormatRGB16 ? 6 : format == kFormatRGBI8 ? 4
         : format == kFormatRGBI16 ? 8 : 0;
}

// Film type codes (ScanParam::byFilmType).
constexpr uint8_t kFilmTypePositive = 16;
constexpr uint8_t kFilmTypeNegative = 32;
constexpr uint8_t kFilmTypeBlackWhite = 48;

// Scan flags (ScanParam::nFlags); bits 0 and 2 belong to the pipelines.
constexpr int32_t kScanFlagMeasureFilmBase = 1 << 3;

#pragma pack(push, 1)

// Opaque to the program; the library fills it. Before the first find call it is zero-filled and
// pszName points at "MST"; between find calls abReserved0 and abDeviceData are cleared again.
struct ScannerDescriptor {
    uint8_t abReserved0[28];
    const char* pszName;
    uint8_t abKept[3];
    uint8_t abDeviceData[32];
    uint8_t byTail;
};

// Identity of the open scanner (ID_GetInquiryData); byLength = 173 before the call.
struct InquiryData {
    uint8_t byLength;
    uint8_t abReserved1[5];
    uint8_t byEepromKind;
    uint8_t abReserved7[10];
    char acAboutText[16];  // not terminated
    uint8_t abReserved33[4];
    uint16_t wOpticalDpi;
    uint8_t abReserved39[2];
    uint16_t wMaxWidth;   // pixels at the optical resolution
    uint16_t wMaxHeight;  // lines at the optical resolution
    uint8_t abReserved45[72];
    uint16_t wModelCode;
    uint8_t abReserved119[14];
    uint16_t awResolutions[20];  // dpi, ascending, ended by the first 0
};

// Capability bytes (ID_GetFunctionInfo); byLength = 19 before the call.
struct FunctionInfo {
    uint8_t byLength;
    uint8_t byReserved1;
    uint8_t byAutoFocus;       // byte 2: the prescan focuses first
    uint8_t byFilmIndex;       // byte 3: the device reports a frame index
    uint8_t abReserved4[4];
    uint8_t byControl8;        // byte 8: read by the main window and tool panels
    uint8_t abReserved9[7];
    uint8_t byFocusAndEject;   // byte 16: focus before prescans, eject left at close
    uint8_t byControl17;       // byte 17: read by the main window and tool panels
    uint8_t byReserved18;
};

struct ScanDataBlock;
extern "C" {
typedef void (*ScanDataCallback)(ScanDataBlock* block);
}

// Parameters of ID_Scan. The controller keeps it zero-filled, so unnamed bytes are 0.
struct ScanParam {
    int32_t nFlags;
    int32_t nResolution;
    float fLeft, fTop, fRight, fBottom;  // inches
    int32_t nFormat;
    int16_t anDmin[3];
    int16_t anExposure[3];
    const uint16_t* pToneTable[3];       // 4096 entries each, valid only during ID_Scan
    int16_t nReserved64;
    uint8_t byReserved66;
    uint8_t byScanMode;
    uint8_t byReserved68;
    uint8_t byFilmType;
    uint8_t byConstOne;                  // 1
    uint8_t byConst128;                  // 128
    ScanDataCallback pCallback;
    int32_t nConst255;                   // 255
    uint8_t byPrescan;                   // 1 prescan, 0 final scan
    uint8_t byHolderFirstFrame;
    int16_t anDmin2[3];
    int16_t anDmin3[3];
    uint8_t byReserved98;
    uint8_t byModel88;
    uint8_t abDeviceExposure[140];       // filled by the library during ID_Scan
    uint8_t byDeviceByte;                // filled by the library
    uint8_t abReserved241[691];
    int32_t nConstOne932;                // 1
    uint8_t abReserved936[4];
    int32_t nRunFrameCount;
    uint8_t byPipeline944;
    uint8_t byPipeline945;
    uint8_t byPipeline946;
    uint16_t wPipelineValue947;
};

// One block of scan lines handed to the data callback.
struct ScanDataBlock {
    int32_t nReserved0;
    int32_t nFormat;
    int32_t nWidth;      // pixels per line
    int32_t nTotalLines; // lines of the whole scan
    int32_t nBottomUp;   // 1 = lines arrive bottom-up
    int32_t nLines;      // lines in this block
    uint8_t byCancel;    // written by the callback: nonzero stops the scan
    uint8_t byReserved25;
    uint8_t* pData;      // lines in order, pixels interleaved
};

// Small records of single commands.
struct DriverVersionRecord {  // ID_GetDriverVersion
    int32_t nSelector;        // 1 or 2
    char acText[8];           // NUL-terminated
};
struct FilmMoveRecord {       // ID_FilmMove, ID_FilmMoveStep
    int16_t nDirection;       // 1 back, 2 forward
    int16_t nCount;
};
struct StatusRecord {         // ID_GetStatus
    int32_t nMask;
    int32_t nStatus;
};
struct FocusPointRecord {     // ID_AutoFocus
    float fX, fY;
};
struct DminRecord {           // ID_GetDmin, ID_DminAlignmentFilm
    int16_t anValue[3];
};
struct DeviceListEntry {      // ID_GetDeviceListEntry: every device the library sees, scanners or not
    int32_t nIndex;           // in: 0-based; index 0 reads the list afresh
    char acName[256];         // out: NUL-terminated texts, cut to fit
    char acVendor[64];
    char acModel[64];
    char acType[64];
    uint8_t byScanner;        // out: 1 = a scanner the automatic choice may take
};

#pragma pack(pop)

// The one entry point of a device library: a command id and its record in, 0 = failure out.
extern "C" {
typedef uint8_t (*ScannerDeviceIOProc)(int32_t command, void* record);
__attribute__((visibility("default"))) uint8_t ScannerDeviceIO(int32_t command, void* record);
}
constexpr const char* kScannerDeviceIOName = "ScannerDeviceIO";

// --- layout pins
static_assert(sizeof(ScannerDescriptor) == 72, "ScannerDescriptor size");
static_assert(offsetof(ScannerDescriptor, pszName) == 28, "ScannerDescriptor name pointer");
static_assert(offsetof(ScannerDescriptor, abKept) == 36, "ScannerDescriptor kept bytes");
static_assert(offsetof(ScannerDescriptor, abDeviceData) == 39, "ScannerDescriptor cleared bytes");
static_assert(offsetof(ScannerDescriptor, byTail) == 71, "ScannerDescriptor tail");

static_assert(sizeof(InquiryData) == 173, "InquiryData size");
static_assert(offsetof(InquiryData, byEepromKind) == 6, "InquiryData EEPROM kind");
static_assert(offsetof(InquiryData, acAboutText) == 17, "InquiryData about text");
static_assert(offsetof(InquiryData, wOpticalDpi) == 37, "InquiryData optical resolution");
static_assert(offsetof(InquiryData, wMaxWidth) == 41, "InquiryData width");
static_assert(offsetof(InquiryData, wMaxHeight) == 43, "InquiryData height");
static_assert(offsetof(InquiryData, wModelCode) == 117, "InquiryData model code");
static_assert(offsetof(InquiryData, awResolutions) == 133, "InquiryData resolution list");
static_assert(offsetof(InquiryData, awResolutions) + 3 * 2 == 139, "infrared limit is entry 3");

static_assert(sizeof(FunctionInfo) == 19, "FunctionInfo size");
static_assert(offsetof(FunctionInfo, byAutoFocus) == 2, "FunctionInfo byte 2");
static_assert(offsetof(FunctionInfo, byFilmIndex) == 3, "FunctionInfo byte 3");
static_assert(offsetof(FunctionInfo, byControl8) == 8, "FunctionInfo byte 8");
static_assert(offsetof(FunctionInfo, byFocusAndEject) == 16, "FunctionInfo byte 16");
static_assert(offsetof(FunctionInfo, byControl17) == 17, "FunctionInfo byte 17");

static_assert(sizeof(ScanParam) == 949, "ScanParam size");
static_assert(offsetof(ScanParam, nResolution) == 4, "ScanParam resolution");
static_assert(offsetof(ScanParam, fLeft) == 8 && offsetof(ScanParam, fBottom) == 20, "ScanParam area");
static_assert(offsetof(ScanParam, nFormat) == 24, "ScanParam format");
static_assert(offsetof(ScanParam, anDmin) == 28, "ScanParam dmin");
static_assert(offsetof(ScanParam, anExposure) == 34, "ScanParam exposure");
static_assert(offsetof(ScanParam, pToneTable) == 40, "ScanParam tone tables");
static_assert(offsetof(ScanParam, nReserved64) == 64, "ScanParam word 64");
static_assert(offsetof(ScanParam, byReserved66) == 66, "ScanParam byte 66");
static_assert(offsetof(ScanParam, byScanMode) == 67, "ScanParam scan mode");
static_assert(offsetof(ScanParam, byFilmType) == 69, "ScanParam film type");
static_assert(offsetof(ScanParam, byConstOne) == 70, "ScanParam byte 70");
static_assert(offsetof(ScanParam, byConst128) == 71, "ScanParam byte 71");
static_assert(offsetof(ScanParam, pCallback) == 72, "ScanParam callback");
static_assert(offsetof(ScanParam, nConst255) == 80, "ScanParam word 80");
static_assert(offsetof(ScanParam, byPrescan) == 84, "ScanParam prescan byte");
static_assert(offsetof(ScanParam, byHolderFirstFrame) == 85, "ScanParam byte 85");
static_assert(offsetof(ScanParam, anDmin2) == 86, "ScanParam dmin2");
static_assert(offsetof(ScanParam, anDmin3) == 92, "ScanParam dmin3");
static_assert(offsetof(ScanParam, byModel88) == 99, "ScanParam model-88 byte");
static_assert(offsetof(ScanParam, abDeviceExposure) == 100, "ScanParam device exposure block");
static_assert(offsetof(ScanParam, byDeviceByte) == 240, "ScanParam device byte");
static_assert(offsetof(ScanParam, nConstOne932) == 932, "ScanParam word 932");
static_assert(offsetof(ScanParam, nRunFrameCount) == 940, "ScanParam run frame count");
static_assert(offsetof(ScanParam, byPipeline944) == 944, "ScanParam pipeline byte 944");
static_assert(offsetof(ScanParam, byPipeline945) == 945, "ScanParam pipeline byte 945");
static_assert(offsetof(ScanParam, byPipeline946) == 946, "ScanParam pipeline byte 946");
static_assert(offsetof(ScanParam, wPipelineValue947) == 947, "ScanParam pipeline value");

static_assert(sizeof(ScanDataBlock) == 34, "ScanDataBlock size");
static_assert(offsetof(ScanDataBlock, nFormat) == 4, "ScanDataBlock format");
static_assert(offsetof(ScanDataBlock, nWidth) == 8, "ScanDataBlock width");
static_assert(offsetof(ScanDataBlock, nTotalLines) == 12, "ScanDataBlock total lines");
static_assert(offsetof(ScanDataBlock, nBottomUp) == 16, "ScanDataBlock bottom-up");
static_assert(offsetof(ScanDataBlock, nLines) == 20, "ScanDataBlock block lines");
static_assert(offsetof(ScanDataBlock, byCancel) == 24, "ScanDataBlock cancel byte");
static_assert(offsetof(ScanDataBlock, pData) == 26, "ScanDataBlock data pointer");

static_assert(sizeof(DriverVersionRecord) == 12, "DriverVersionRecord size");
static_assert(sizeof(FilmMoveRecord) == 4, "FilmMoveRecord size");
static_assert(sizeof(StatusRecord) == 8, "StatusRecord size");
static_assert(sizeof(FocusPointRecord) == 8, "FocusPointRecord size");
static_assert(sizeof(DminRecord) == 6, "DminRecord size");
static_assert(sizeof(DeviceListEntry) == 453, "DeviceListEntry size");
