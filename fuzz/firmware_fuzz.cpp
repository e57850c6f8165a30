// Firmware images: the read of a file of any size into the 64 KiB image, the model rule against
// every device model and EEPROM kind, and the version comparison against a device version text
// that also comes from the input (its last bytes).
#include <cstdint>
#include <string>
#include <vector>

#include "app/globals.h"
#include "device/orvik_scanner.h"
#include "fuzz/fuzz_support.h"
#include "update/update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OrvikScanner* scanner = [] {
        g_strWorkDir = wxString::FromUTF8((qfuzz::TempRoot() + "/").c_str());
        return new OrvikScanner();  // kept to the end: no library is ever loaded
    }();
    const std::string path = qfuzz::WriteInput("fw.bin", data, size);
    const size_t tail = size < 8 ? size : 8;
    scanner->m_strVersion = wxString::From8BitData(reinterpret_cast<const char*>(data + size - tail), tail);
    size_t total = 0;
    std::vector<uint8_t> image;
    size_t fileSize = 0;
    if (!ReadFirmwareImage(wxString::FromUTF8(path.c_str()), image, &fileSize))
        return 0;
    if (image.size() != kFirmwareImageSize || fileSize > size)
        __builtin_trap();
    for (int model : {0, 46, 64, 77, 81, 89, 93, 255, 65535})
        for (int eeprom : {0, 27, 255})
            total += FirmwareModelAccepted(image[kFirmwareModelByte], model, eeprom);
    // The dialog's whole check, as the device the image names and as another one.
    for (int model : {static_cast<int>(image[kFirmwareModelByte]), 77}) {
        g_nModelCode = model;
        scanner->m_inquiry.byEepromKind = static_cast<uint8_t>(size > 0 ? data[0] : 0);
        total += static_cast<size_t>(CheckFirmwareFile(wxString::FromUTF8(path.c_str()), *scanner, image));
    }
    total += CompareFirmwareVersion(image, scanner->m_strVersion) + 1;
    total += CompareFirmwareVersion(image, wxString()) + 1;
    total += FirmwareImageVersionText(image).size();
    return total == static_cast<size_t>(-1) ? 1 : 0;
}
