// Raw file helpers shared by the prescan and scan pipelines: quarter turns, half turns and mirrors
// of headerless .raw files (colour or infrared, 8 or 16 bits), and the resampling that model 88
// needs because its device always scans at 1800 dpi.
//
// Turning a file: output pixel (x, y) comes from one input pixel, chosen by the turn (below). The
// work goes one of three ways by file size S and the shared work buffer's size B:
//   S < B / 2                 the file is read whole into the buffer's first half, the result is
//                             built in the second half and written at once;
//   S < B - 3 x height        the file is read whole and each output row is written as it is built;
//   otherwise (or no buffer)  streamed: every pixel is read with a seek into "temp.raw" in the
//                             working folder, then the input is deleted and "temp.raw" takes its name.
// The output (and the input) is opened up to five times, 500 ms apart; then the front end is shown
// "open file failed N" (caption "Message") with the caller's number for that opening point.
// g_nProgress follows the output rows done.
#pragma once

#include <wx/string.h>

#include <cstdint>

class OrvikJobMonitor;
class OrvikScanner;

// The geometric change of a file.
enum class RawTurn {
    QuarterLeft,      // counter-clockwise: output (x, y) = input (W - 1 - y, x); W and H swap
    QuarterRight,     // clockwise: output (x, y) = input (y, H - 1 - x); W and H swap
    Half,             // output (x, y) = input (W - 1 - x, H - 1 - y)
    MirrorLeftRight,  // output (x, y) = input (W - 1 - x, y)
    MirrorTopBottom,  // output (x, y) = input (x, H - 1 - y)
};

// Pause between two tries to open a file, in ms (500; tests shorten it).
extern int32_t g_nRawOpenPauseMs;

// Sample layouts of the prescan's quarter turn (one operation each).
enum class RawLayout { Colour8 = 0, Colour16 = 1, Infrared8 = 2, Infrared16 = 3 };

// The message numbers shown when a file cannot be opened after five tries.
struct RawOpenMessages {
    int input = 0;   // the file being turned, opened for reading
    int output = 0;  // the result (the file itself, or "temp.raw" when streaming)
};

// Turns `path` (a full path) of width x height, `bits` 8 or 16 and `channels` 1 or 3, in place.
// On success the new width and height are stored in outWidth and outHeight. `monitor` (may be null)
// shows the open failures. `bufferBytes` < 0 uses the shared work buffer's size; tests pass a size
// to choose the strategy (with a buffer no larger than the shared one).
bool TurnRawFile(const wxString& path, int width, int height, int bits, int channels, RawTurn turn,
                 const RawOpenMessages& messages, OrvikJobMonitor* monitor, int& outWidth, int& outHeight,
                 int64_t bufferBytes = -1);

// The prescan's quarter turn (counter-clockwise) of `path` in the current RawGeometry with the
// layout's channels and bits; RawGeometry's width and height are swapped afterwards. Messages
// "open file failed 5" to "open file failed 12": layout k uses 5 + 2k for the input and 6 + 2k for
// the output.
bool RotateRawFile(const wxString& path, RawLayout layout, OrvikJobMonitor* monitor);

// Message numbers of RotateRawFile for a layout.
RawOpenMessages PrescanRotateMessages(RawLayout layout);

// Raw resize: the library's Resize (input and output full paths, factors, channels 3 or 1);
// RawGeometry takes the new size. Logs a failure.
bool ResizeRawFile(const wxString& input, const wxString& output, double scaleX, double scaleY, int channels);

// Model 88 resampling of a prescan pair in the working folder: factor = prescanDpi / 1800 (single
// precision) both ways; RawGeometry from the controller's m_nWidth, m_nHeight, m_nBits; the colour
// file (3 channels) is resized into its "_resize" file, which is then moved over it; with
// `infrared` the infrared file likewise (1 channel). The controller's m_nWidth and m_nHeight take the
// new size. Does nothing on other models (true).
bool Model88Resample(OrvikScanner& scanner, const wxString& rgbName, const wxString& irName, bool infrared,
                     int prescanDpi);

// "name.raw" -> "name_resize.raw".
wxString ResizeName(const wxString& name);
