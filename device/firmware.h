// Firmware images: reading one, the checks against the connected device (model, version) and the
// worker thread that writes it through the controller.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/orvik_thread.h"

class OrvikScanner;

constexpr size_t kFirmwareImageSize = 65536;
constexpr size_t kFirmwareModelByte = 112;
constexpr size_t kFirmwareVersionByte = 96;

// Reads up to 65 536 bytes into a zero-filled buffer of that size; `fileSize` gets the bytes read.
bool ReadFirmwareImage(const wxString& path, std::vector<uint8_t>& image, size_t* fileSize = nullptr);
// The model rule: the image's model byte against the device's model code and EEPROM kind.
bool FirmwareModelAccepted(int imageModel, int deviceModel, int eepromKind);
// Compares the image's characters at 96, 98 and 99 with characters 0, 2 and 3 of the device
// version text in that order: negative when the image is lower, 0 equal, positive higher.
int CompareFirmwareVersion(const std::vector<uint8_t>& image, const wxString& deviceVersion);
// The image's four version characters ("1.24").
wxString FirmwareImageVersionText(const std::vector<uint8_t>& image);

// The firmware dialog's checks of steps 2 to 4, in order: the file opens, the image's model suits
// the device (g_nModelCode, the inquiry EEPROM kind), and its version against the device's
// version text (Older: the dialog asks whether to write it anyway).
enum class FirmwareCheck { Ok, OpenFailed, WrongModel, Older };
FirmwareCheck CheckFirmwareFile(const wxString& path, const OrvikScanner& scanner, std::vector<uint8_t>& image,
                                size_t* fileSize = nullptr);

// Writes one image through the controller, then waits for the device to restart (20 s, 120 s for
// model 81). Deletes itself; the caller watches the shared state it was given.
struct FirmwareWriteState {
    std::atomic<uint8_t> bFinished{0};
    std::atomic<uint8_t> bSucceeded{0};
    std::atomic<int32_t> nProgress{0};
};
class ThreadUpdateFW : public OrvikThread {
public:
    ThreadUpdateFW(OrvikScanner* scanner, std::vector<uint8_t> image, std::string path, FirmwareWriteState* state)
        : m_pScanner(scanner), m_image(std::move(image)), m_strPath(std::move(path)), m_pState(state) {}
    // The wait after the write in ms; -1 for the device's own (tests shorten it).
    static std::atomic<int32_t> s_nSettleMs;

protected:
    void Entry() override;

private:
    OrvikScanner* m_pScanner;
    std::vector<uint8_t> m_image;
    std::string m_strPath;
    FirmwareWriteState* m_pState;
};

