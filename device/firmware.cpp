/*
 * Reads a firmware image into a fixed 65 536-byte buffer, checks it against the connected scanner
 * and writes it from a worker thread. CheckFirmwareFile runs three checks in order and stops at
 * the first that fails: the read, the model rule, then the version comparison. The model check
 * uses the image byte at kFirmwareModelByte against g_nModelCode and the inquiry's EEPROM kind.
 * ThreadUpdateFW hands the image and its path to the controller, stores the outcome, waits for the
 * device to settle, and raises the finished flag last.
 */
#include "device/firmware.h"

#include <cstdio>

#include "app/globals.h"
#include "app/log.h"
#include "device/orvik_scanner.h"
#include "imageproc/model_facts.h"

std::atomic<int32_t> ThreadUpdateFW::s_nSettleMs{-1};

bool ReadFirmwareImage(const wxString& path, std::vector<uint8_t>& image, size_t* fileSize)
{
    // The buffer is zero-filled to full size before reading, so a short file leaves zeros past its
    // end and offsets 96 to 99 and 112 always exist. A longer file is cut at 65 536 bytes without
    // an error.
    image.assign(kFirmwareImageSize, 0);
    FILE* fp = std::fopen(NarrowPath(path).c_str(), "rb");
    // A file that will not open leaves the zeroed buffer and does not touch `fileSize`.
    if (!fp)
        return false;
    const size_t n = std::fread(image.data(), 1, kFirmwareImageSize, fp);
    std::fclose(fp);
    if (fileSize)
        *fileSize = n;
    return true;
}

bool FirmwareModelAccepted(int image, int device, int eepromKind)
{
    const IPModelFacts& dev = IPModelFor(device);
    // Rules in order: an identical code, or a device that takes any image, passes. An image code
    // whose family is 0 fails. A shared-family device passes on equal families. Otherwise only
    // EEPROM kind 27 takes the family named by firmwareTakes.
    if (image == device || dev.Has(IPModelFacts::AnyFirmwareImage))
        return true;
    const int family = IPModelFor(image).firmwareFamily;  // 0 for a code without a row of its own
    if (family == 0)
        return false;
    if (dev.Has(IPModelFacts::FirmwareFamilyShared) && family == dev.firmwareFamily)
        return true;
    return eepromKind == 27 && family == dev.firmwareTakes;
}

int CompareFirmwareVersion(const std::vector<uint8_t>& image, const wxString& deviceVersion)
{
    const std::string dev = deviceVersion.ToStdString(wxConvUTF8);
    // Image byte 97 and device character 1 are skipped; in "1.24" that is the dot. Example: image
    // "1.24" against device "1.30" gives '1' equal, then '2' below '3', so -1 (Older).
    const size_t imagePos[3] = {96, 98, 99};
    const size_t devPos[3] = {0, 2, 3};
    for (int i = 0; i < 3; ++i) {
        // A position past the end counts as 0, so a device text shorter than the image compares as
        // lower.
        const int a = image.size() > imagePos[i] ? image[imagePos[i]] : 0;
        const int b = dev.size() > devPos[i] ? static_cast<unsigned char>(dev[devPos[i]]) : 0;
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

wxString FirmwareImageVersionText(const std::vector<uint8_t>& image)
{
    std::string text;
    for (size_t i = kFirmwareVersionByte; i < kFirmwareVersionByte + 4 && i < image.size(); ++i)
        text += image[i] >= 32 && image[i] < 127 ? static_cast<char>(image[i]) : '?';
    return wxString::FromUTF8(text.c_str());
}

FirmwareCheck CheckFirmwareFile(const wxString& path, const OrvikScanner& scanner, std::vector<uint8_t>& image,
                                size_t* fileSize)
{
    if (!ReadFirmwareImage(path, image, fileSize))
        return FirmwareCheck::OpenFailed;
    if (!FirmwareModelAccepted(image[kFirmwareModelByte], g_nModelCode, scanner.m_inquiry.byEepromKind))
        return FirmwareCheck::WrongModel;
    // Only a lower version is refused; an equal one is Ok.
    if (CompareFirmwareVersion(image, scanner.m_strVersion) < 0)
        return FirmwareCheck::Older;
    return FirmwareCheck::Ok;
}

void ThreadUpdateFW::Entry()
{
    // A null controller counts as a failed write without any call. The path travels with the image
    // because FirmwareFromFile models write from the file.
    const bool ok = m_pScanner && m_pScanner->UpdateFirmware(m_image.data(), m_strPath.c_str());
    m_pState->bSucceeded = ok ? 1 : 0;
    int32_t settle = s_nSettleMs.load();
    // The settle wait runs even after a failed write: 120 000 ms for FirmwareFromFile models, 20
    // 000 ms otherwise, unless a test stored a value of 0 or more.
    if (settle < 0)
        settle = IPModelHas(g_nModelCode, IPModelFacts::FirmwareFromFile) ? 120000 : 20000;
    OrvikSleep(settle);
    m_pState->nProgress = 100;
    // Raised after bSucceeded and nProgress, so a watcher that sees it finished also reads the
    // final result.
    m_pState->bFinished = 1;
}
