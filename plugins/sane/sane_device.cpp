// Quorin's device library on SANE: the device contract answered by any scanner libsane reaches.
// Identity and capabilities come from the backend's options (resolution, geometry, depth, mode,
// source, and the film scanners' infrared, frame, eject and autofocus); a scan sets them from the
// contract's record, reads the frames on a reader thread and hands them on through the data
// callback on the calling thread, which also passes a stop on to sane_cancel. Every SANE status
// becomes one of the contract's error codes.
#include <execinfo.h>
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/device_contract.h"
#include "plugins/sane/sane_frames.h"
#include "plugins/sane/sane_options.h"

namespace qsane {
namespace {

// Every SANE device reports this model code: the "any other" row of the model table (data folder
// KV10, the generic tuning) with a settings file of its own.
constexpr uint16_t kSaneModelCode = 100;
constexpr char kMarker[] = "SANE";

struct Found {
    std::string name, vendor, model, type;
};

std::string Text(const char* s, size_t limit = 1024)
{
    return s ? std::string(s, strnlen(s, limit)) : std::string();
}

void CopyText(char* dst, size_t size, const std::string& src)
{
    std::memset(dst, 0, size);
    std::memcpy(dst, src.data(), std::min(size - 1, src.size()));
}

// Scanners the automatic choice may take; cameras, frame grabbers and virtual devices it may not.
bool IsScannerType(const std::string& type)
{
    return ContainsWord(type, "scanner") || ContainsWord(type, "multi-function");
}

int32_t ErrorOf(SANE_Status st)
{
    switch (st) {
    case SANE_STATUS_GOOD: return 0;
    case SANE_STATUS_UNSUPPORTED: return kDeviceErrorUnsupported;
    case SANE_STATUS_CANCELLED: return kDeviceErrorCancelled;
    case SANE_STATUS_DEVICE_BUSY: return kDeviceErrorBusy;
    case SANE_STATUS_INVAL: return kDeviceErrorInvalid;
    case SANE_STATUS_EOF: return kDeviceErrorDeviceLost;  // only where data was still due
    case SANE_STATUS_JAMMED: return kDeviceErrorFilmStuck1;
    case SANE_STATUS_NO_DOCS: return kDeviceErrorNoHolder1;
    case SANE_STATUS_COVER_OPEN: return kDeviceErrorTrayCoverOpen;
    case SANE_STATUS_IO_ERROR: return kDeviceErrorDeviceLost;
    case SANE_STATUS_NO_MEM: return kDeviceErrorNoMemory;
    case SANE_STATUS_ACCESS_DENIED: return kDeviceErrorAccessDenied;
    default: return kDeviceErrorDeviceLost;
    }
}

// One piece of what the reader thread found.
struct Item {
    enum Kind { Frame, Data, FrameEnd, Done, Error } kind = Data;
    SANE_Parameters params{};
    std::vector<uint8_t> bytes;
    SANE_Status status = SANE_STATUS_GOOD;
};

// The reader's queue: bounded, so a fast backend waits for the disk rather than filling memory.
class Queue {
public:
    bool Push(Item item)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_space.wait(lock, [&] { return m_stop || m_bytes < kLimit; });
        if (m_stop)
            return false;
        m_bytes += item.bytes.size();
        m_items.push_back(std::move(item));
        m_ready.notify_one();
        return true;
    }
    bool Pop(Item& out, std::chrono::milliseconds wait)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_ready.wait_for(lock, wait, [&] { return !m_items.empty(); }))
            return false;
        out = std::move(m_items.front());
        m_items.pop_front();
        m_bytes -= out.bytes.size();
        m_space.notify_one();
        return true;
    }
    void Stop()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
        m_space.notify_all();
    }

private:
    static constexpr size_t kLimit = 4 << 20;
    std::mutex m_lock;
    std::condition_variable m_ready, m_space;
    std::deque<Item> m_items;
    size_t m_bytes = 0;
    bool m_stop = false;
};

// Reads every frame of one scan: start, parameters, data, until the last frame.
void ReadFrames(SANE_Handle handle, Queue& queue)
{
    constexpr SANE_Int kChunk = 64 * 1024;
    for (int frame = 0; frame < 16; ++frame) {
        Item start;
        start.kind = Item::Frame;
        SANE_Status st = sane_start(handle);
        if (st == SANE_STATUS_GOOD)
            st = sane_get_parameters(handle, &start.params);
        if (st != SANE_STATUS_GOOD) {
            Item e;
            e.kind = Item::Error;
            e.status = st;
            queue.Push(std::move(e));
            return;
        }
        if (!queue.Push(start))
            return;
        for (;;) {
            Item data;
            data.bytes.resize(kChunk);
            SANE_Int got = 0;
            st = sane_read(handle, data.bytes.data(), kChunk, &got);
            if (st == SANE_STATUS_EOF)
                break;
            if (st != SANE_STATUS_GOOD) {
                Item e;
                e.kind = Item::Error;
                e.status = st;
                queue.Push(std::move(e));
                return;
            }
            if (got < 0 || got > kChunk) {
                Item e;
                e.kind = Item::Error;
                e.status = SANE_STATUS_IO_ERROR;
                queue.Push(std::move(e));
                return;
            }
            if (got == 0)
                continue;
            data.bytes.resize(static_cast<size_t>(got));
            if (!queue.Push(std::move(data)))
                return;
        }
        Item end;
        end.kind = Item::FrameEnd;
        if (!queue.Push(std::move(end)))
            return;
        if (start.params.last_frame)
            break;
    }
    Item done;
    done.kind = Item::Done;
    queue.Push(std::move(done));
}

class Device {
public:
    uint8_t Call(int32_t id, void* record);

private:
    // The commands of Call that are more than a line; a record, where one is taken, is present.
    uint8_t LoadLibrary();
    uint8_t FreeLibrary();
    uint8_t DeviceListEntryAt(DeviceListEntry* entry);
    uint8_t FindScanner(bool first, ScannerDescriptor* descriptor);
    uint8_t SetScanner(const ScannerDescriptor* descriptor);
    uint8_t DriverVersion(DriverVersionRecord* record);
    uint8_t Inquiry(InquiryData* inquiry);
    uint8_t Functions(FunctionInfo* info);
    uint8_t Status(StatusRecord* status);
    uint8_t FilmMove(const FilmMoveRecord* move);

private:
    uint8_t Fail(int32_t code)
    {
        m_error = code;
        return 0;
    }
    bool Refresh(bool all);
    void CloseDevice();
    void ReadCapabilities();
    bool Scan(ScanParam* p);
    bool MeasureFilmBase(int16_t gains[3]);
    bool SetArea(Options& o, const ScanParam& p, double dpi);
    // The steps of Scan: the resolution (the one the backend took into `dpi`) and the area; the
    // reading of the frames into `frames` (the error code; `emptyAtStart`: no documents before the
    // first frame); what the outcome says about the holder's last frame (the error code to report).
    bool SetResolutionAndArea(Options& o, const ScanParam& p, double& dpi);
    int32_t ReadScan(FrameAssembler& frames, bool& emptyAtStart);
    int32_t NoteHolderFill(int32_t error, bool emptyAtStart);
    void ChooseSource(Options& o, uint8_t filmType);
    bool ApplyUserOptions(Options& o);
    bool MoveTo(int32_t index);
    bool Press(const char* button);
    int32_t FrameIndex();
    template <typename T>
    uint8_t Answer(void* record, const T& value)
    {
        if (!record)
            return Fail(kDeviceErrorInvalid);
        std::memcpy(record, &value, sizeof value);
        return 1;
    }

    bool m_inited = false;
    int32_t m_error = 0;
    std::string m_choice;          // "" = automatic
    std::vector<Found> m_list;     // every device SANE sees
    std::vector<Found> m_found;    // the candidates of the find calls
    size_t m_findIndex = 0;
    SANE_Handle m_handle = nullptr;
    Found m_open;
    std::string m_workDir;
    int32_t m_scanCount = 0;
    int16_t m_dmin[3] = {100, 100, 100};
    std::string m_version = "1.0";

    // Capabilities read at open.
    uint16_t m_opticalDpi = 300;
    std::vector<uint16_t> m_resolutions;
    double m_areaWidthIn = 8.5, m_areaHeightIn = 11.69;
    // What a film scanner's backend offers: an "infrared" switch, a "frame" number (the first and
    // last frame of the holder), an "eject" button and an "autofocus" button.
    bool m_infrared = false, m_frames = false, m_eject = false, m_focus = false;
    int32_t m_firstFrame = 1, m_lastFrame = 1;
    // The last frame with film (0-based), learnt when a scan further on found none; -1 while the
    // holder counts as full up to the option's top. m_lastScanned: the furthest frame scanned with
    // film since the holder was put in (-1: none yet).
    int32_t m_lastLoaded = -1, m_lastScanned = -1;
    int32_t LastIndex() const { return m_lastLoaded >= 0 ? m_lastLoaded : m_lastFrame - m_firstFrame; }
};

bool Device::Press(const char* button)
{
    Options o(m_handle);
    const SANE_Option_Descriptor* d = o.Find(button);
    if (!d || d->type != SANE_TYPE_BUTTON || !SANE_OPTION_IS_SETTABLE(d->cap))
        return Fail(kDeviceErrorUnsupported);
    const SANE_Status st = o.Press(button);
    if (st == SANE_STATUS_GOOD && std::strcmp(button, "eject") == 0)
        m_lastLoaded = m_lastScanned = -1;  // the next holder may hold more
    return st == SANE_STATUS_GOOD ? true : Fail(ErrorOf(st));
}

// The frame under the scan head, 0-based, from the backend's "frame" option.
int32_t Device::FrameIndex()
{
    double v = m_firstFrame;
    if (m_frames && m_handle)
        Options(m_handle).GetNumber("frame", v);
    return std::clamp<int32_t>(static_cast<int32_t>(std::lround(v)) - m_firstFrame, 0, m_lastFrame - m_firstFrame);
}

bool Device::MoveTo(int32_t index)
{
    if (!m_frames)
        return Fail(kDeviceErrorUnsupported);
    if (index < 0 || index > m_lastFrame - m_firstFrame)
        return Fail(kDeviceErrorInvalid);
    Options o(m_handle);
    double actual = 0;
    const SANE_Status st = o.SetNumber("frame", m_firstFrame + index, &actual);
    if (st != SANE_STATUS_GOOD)
        return Fail(ErrorOf(st));
    return std::lround(actual) == m_firstFrame + index ? true : Fail(kDeviceErrorInvalid);
}

bool Device::Refresh(bool all)
{
    const SANE_Device** devices = nullptr;
    if (sane_get_devices(&devices, SANE_FALSE) != SANE_STATUS_GOOD || !devices) {
        m_list.clear();
        return false;
    }
    m_list.clear();
    for (int i = 0; devices[i] && i < 1000; ++i)
        m_list.push_back({Text(devices[i]->name), Text(devices[i]->vendor), Text(devices[i]->model),
                          Text(devices[i]->type)});
    return true;
}

void Device::CloseDevice()
{
    if (m_handle)
        sane_close(m_handle);
    m_handle = nullptr;
}

void Device::ReadCapabilities()
{
    Options o(m_handle);
    const char* resName = o.Has(SANE_NAME_SCAN_RESOLUTION) ? SANE_NAME_SCAN_RESOLUTION : SANE_NAME_SCAN_X_RESOLUTION;
    const NumberConstraint c = o.Constraint(resName);
    std::vector<double> list;
    if (c.kind == NumberConstraint::List) {
        list = c.values;
    } else if (c.kind == NumberConstraint::Range) {
        static const double kCommon[] = {50, 72, 75, 100, 150, 200, 300, 400, 600, 800, 1200, 1600, 2400, 3200,
                                         3600, 4800, 6400, 7200, 9600, 12800};
        for (double v : kCommon) {
            if (v < c.min || v > c.max)
                continue;
            if (c.quant > 0 && std::fabs(std::remainder(v - c.min, c.quant)) > 1e-6)
                continue;
            list.push_back(v);
        }
        list.push_back(c.max);
        if (list.size() == 1 && c.min < c.max)
            list.insert(list.begin(), c.min);
    }
    std::vector<uint16_t> res;
    for (double v : list) {
        const long r = std::lround(v);
        if (r >= 1 && r <= 65535 && (res.empty() || res.back() != r))
            res.push_back(static_cast<uint16_t>(r));
    }
    std::sort(res.begin(), res.end());
    res.erase(std::unique(res.begin(), res.end()), res.end());
    if (res.size() > 19) {  // the inquiry holds 19 and a terminator: keep the low ones and the top
        const uint16_t top = res.back();
        res.resize(18);
        res.push_back(top);
    }
    m_resolutions = res;
    double current = 0;
    if (!res.empty())
        m_opticalDpi = res.back();
    else if (o.GetNumber(resName, current) && current >= 1 && current <= 65535)
        m_opticalDpi = static_cast<uint16_t>(std::lround(current));

    // The scan area from the geometry ranges, in millimetres or in pixels at the current resolution.
    double dpiNow = m_opticalDpi;
    if (o.GetNumber(resName, current) && current >= 1)
        dpiNow = current;
    auto extent = [&](const char* tl, const char* br, double& out) {
        const SANE_Option_Descriptor* d = o.Find(br);
        const NumberConstraint r = o.Constraint(br);
        if (!d || r.kind == NumberConstraint::None)
            return;
        const NumberConstraint l = o.Constraint(tl);
        const double lo = l.kind == NumberConstraint::Range ? l.min : l.kind == NumberConstraint::List ? l.values.front() : 0;
        const double hi = r.kind == NumberConstraint::Range ? r.max : r.values.back();
        const double size = hi - lo;
        if (!(size > 0))
            return;
        if (d->unit == SANE_UNIT_MM)
            out = size / 25.4;
        else if (d->unit == SANE_UNIT_PIXEL)
            out = size / dpiNow;
    };
    extent(SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_BR_X, m_areaWidthIn);
    extent(SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_Y, m_areaHeightIn);

    auto settable = [&](const char* name, SANE_Value_Type type) {
        const SANE_Option_Descriptor* d = o.Find(name);
        return d && d->type == type && SANE_OPTION_IS_SETTABLE(d->cap);
    };
    m_infrared = settable("infrared", SANE_TYPE_BOOL);
    m_eject = settable("eject", SANE_TYPE_BUTTON);
    m_focus = settable(SANE_NAME_AUTOFOCUS, SANE_TYPE_BUTTON);
    const NumberConstraint frames = o.Constraint("frame");
    m_frames = false;
    if (o.Settable("frame") && frames.kind != NumberConstraint::None) {
        const double first = frames.kind == NumberConstraint::Range ? frames.min : frames.values.front();
        const double last = frames.kind == NumberConstraint::Range ? frames.max : frames.values.back();
        if (first >= 0 && last <= 1000 && last > first) {
            m_firstFrame = static_cast<int32_t>(std::lround(first));
            m_lastFrame = static_cast<int32_t>(std::lround(last));
            m_frames = true;
        }
    }
}

bool Device::SetArea(Options& o, const ScanParam& p, double dpi)
{
    const float a[4] = {p.fLeft, p.fTop, p.fRight, p.fBottom};
    for (float v : a)
        if (!std::isfinite(v) || v < 0 || v > 1000)
            return false;
    if (!(p.fRight > p.fLeft) || !(p.fBottom > p.fTop))
        return false;
    const char* names[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};
    const char* lowNames[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y};
    double target[4];
    for (int i = 0; i < 4; ++i) {
        const SANE_Option_Descriptor* d = o.Find(names[i]);
        if (!d) {
            target[i] = -1;
            continue;
        }
        const NumberConstraint l = o.Constraint(lowNames[i]);
        const double origin = l.kind == NumberConstraint::Range ? l.min : l.kind == NumberConstraint::List ? l.values.front() : 0;
        const double inches = a[i];
        target[i] = origin + (d->unit == SANE_UNIT_PIXEL ? inches * dpi : inches * 25.4);
    }
    // Bottom-right first, so a top-left beyond the old bottom-right is not clamped; then again, in
    // case the first bottom-right was clamped by the old top-left.
    for (int pass = 0; pass < 2; ++pass)
        for (int i : {2, 3, 0, 1})
            if (target[i] >= 0 && o.Settable(names[i]))
                o.SetNumber(names[i], target[i]);
    return true;
}

void Device::ChooseSource(Options& o, uint8_t filmType)
{
    const std::vector<std::string> sources = o.StringList(SANE_NAME_SCAN_SOURCE);
    if (sources.empty() || !o.Settable(SANE_NAME_SCAN_SOURCE))
        return;
    auto pick = [&](std::initializer_list<const char*> words) -> bool {
        for (const char* w : words)
            for (const std::string& s : sources)
                if (ContainsWord(s, w))
                    return o.SetString(SANE_NAME_SCAN_SOURCE, s) == SANE_STATUS_GOOD;
        return false;
    };
    if (filmType == kFilmTypeNegative || filmType == kFilmTypeBlackWhite)
        pick({"negative"}) || pick({"film", "transparency", "tpu"});
    else
        pick({"positive", "slide"}) || pick({"transparency", "film", "tpu"});
}

void Discard(ScanDataBlock*) {}

// The film-base alignment of negative film: a quick scan of the whole area through the negative
// source at the lowest resolution, whose film base gives the gains of the scans after it.
bool Device::MeasureFilmBase(int16_t gains[3])
{
    if (!m_handle)
        return Fail(kDeviceErrorNoDevice);
    ScanParam p{};
    p.nFormat = kFormatRGB8;
    p.nResolution = m_resolutions.empty() ? m_opticalDpi : m_resolutions.front();
    for (uint16_t r : m_resolutions)
        if (r >= 50) {
            p.nResolution = r;
            break;
        }
    p.fLeft = p.fTop = 0;
    p.fRight = static_cast<float>(m_areaWidthIn);
    p.fBottom = static_cast<float>(m_areaHeightIn);
    p.byFilmType = kFilmTypeNegative;
    p.nFlags = kScanFlagMeasureFilmBase;
    p.pCallback = Discard;
    for (int16_t& d : p.anDmin)
        d = 100;
    if (!Scan(&p))
        return false;
    std::memcpy(gains, m_dmin, sizeof m_dmin);
    return true;
}

// QUORIN_SANE_OPTIONS="name=value;name=value": backend options set after the program's own, for
// settings the program has no control for (a lamp, a source) and for testing backends.
bool Device::ApplyUserOptions(Options& o)
{
    const char* env = std::getenv("QUORIN_SANE_OPTIONS");
    if (!env)
        return true;
    const std::string all = Text(env, 8192);
    size_t at = 0;
    while (at <= all.size()) {
        size_t end = all.find(';', at);
        if (end == std::string::npos)
            end = all.size();
        const std::string item = all.substr(at, end - at);
        at = end + 1;
        if (item.empty())
            continue;
        const size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
            return false;
        if (o.SetFromText(item.substr(0, eq), item.substr(eq + 1)) != SANE_STATUS_GOOD)
            return false;
    }
    return true;
}

bool Device::Scan(ScanParam* p)
{
    if (!m_handle)
        return Fail(kDeviceErrorNoDevice);
    const int bpp = BytesPerDevicePixel(p->nFormat);
    if (!bpp || !p->pCallback || p->nResolution < 1 || p->nResolution > 65535)
        return Fail(kDeviceErrorInvalid);
    const int bits = p->nFormat == kFormatRGB16 || p->nFormat == kFormatRGBI16 ? 16 : 8;

    Options o(m_handle);
    // Colour when the device has it, else grey (delivered as RGB with equal samples).
    const std::vector<std::string> modes = o.StringList(SANE_NAME_SCAN_MODE);
    for (const char* want : {"color", "colour", "rgb", "gray", "grey"}) {
        auto it = std::find_if(modes.begin(), modes.end(), [&](const std::string& m) { return ContainsWord(m, want); });
        if (it != modes.end()) {
            o.SetString(SANE_NAME_SCAN_MODE, *it);
            break;
        }
    }
    if (o.Settable(SANE_NAME_BIT_DEPTH))
        o.SetNumber(SANE_NAME_BIT_DEPTH, bits);  // the nearest depth it has; samples are converted
    ChooseSource(o, p->byFilmType);
    const bool infrared = m_infrared && (p->nFormat == kFormatRGBI8 || p->nFormat == kFormatRGBI16);
    if (m_infrared)
        o.SetBool("infrared", infrared);
    double dpi = p->nResolution;
    if (!SetResolutionAndArea(o, *p, dpi) || !ApplyUserOptions(o))
        return Fail(kDeviceErrorInvalid);
    std::memcpy(m_dmin, p->anDmin, sizeof m_dmin);

    FrameAssembler frames(p->pCallback, bits, m_workDir, infrared);
    if (dpi > 0 && std::fabs(dpi - p->nResolution) > 0.5)
        frames.SetScale(p->nResolution / dpi);  // a resolution the backend lacks: scaled to it
    // Negative and black-and-white film: the film base measured by a scan that asks for it, and the
    // gains that bring it to a neutral 90 % of full scale applied to the scans after it, as a film
    // scanner's per-channel exposure does (SANE backends have no such control of their own).
    const bool measure = (p->nFlags & kScanFlagMeasureFilmBase) != 0;
    if (measure) {
        frames.MeasureBase();
    } else if (p->byFilmType == kFilmTypeNegative || p->byFilmType == kFilmTypeBlackWhite) {
        double gains[3];
        for (int c = 0; c < 3; ++c)
            gains[c] = p->anDmin[c] > 0 ? p->anDmin[c] / 100.0 : 1.0;
        frames.SetGains(gains);
    }
    bool emptyAtStart = false;
    int32_t error = ReadScan(frames, emptyAtStart);
    if (m_frames)
        error = NoteHolderFill(error, emptyAtStart);
    if (error) {
        if (!frames.Reason().empty())
            std::fprintf(stderr, "SANE scan: %s\n", frames.Reason().c_str());
        return Fail(error);
    }
    double base[3];
    if (measure && frames.FilmBase(base))
        for (int c = 0; c < 3; ++c)
            m_dmin[c] = static_cast<int16_t>(std::clamp<long>(std::lround(100.0 * 0.9 / base[c]), 10, 2000));
    ++m_scanCount;
    return true;
}

bool Device::SetResolutionAndArea(Options& o, const ScanParam& p, double& dpi)
{
    const char* resName = o.Has(SANE_NAME_SCAN_RESOLUTION) ? SANE_NAME_SCAN_RESOLUTION : SANE_NAME_SCAN_X_RESOLUTION;
    dpi = p.nResolution;
    if (o.Settable(resName))
        o.SetNumber(resName, p.nResolution, &dpi);
    if (std::string(resName) == SANE_NAME_SCAN_X_RESOLUTION && o.Settable(SANE_NAME_SCAN_Y_RESOLUTION))
        o.SetNumber(SANE_NAME_SCAN_Y_RESOLUTION, dpi);
    return SetArea(o, p, dpi > 0 ? dpi : p.nResolution);
}

int32_t Device::ReadScan(FrameAssembler& frames, bool& emptyAtStart)
{
    Queue queue;
    SANE_Handle handle = m_handle;
    std::thread reader([handle, &queue] { ReadFrames(handle, queue); });
    int32_t error = 0;
    bool begun = false;
    auto lastPoll = std::chrono::steady_clock::now();
    for (bool done = false; !done && !error;) {
        Item item;
        const bool got = queue.Pop(item, std::chrono::milliseconds(100));
        if (!got || std::chrono::steady_clock::now() - lastPoll >= std::chrono::milliseconds(100)) {
            lastPoll = std::chrono::steady_clock::now();
            error = frames.Poll();  // a stop reaches sane_cancel within about 100 ms
            if (error || !got)
                continue;
        }
        switch (item.kind) {
        case Item::Frame: error = frames.BeginFrame(item.params); begun = true; break;
        case Item::Data: error = frames.Feed(item.bytes.data(), item.bytes.size()); break;
        case Item::FrameEnd: error = frames.EndFrame(); break;
        case Item::Done: error = frames.Finish(); done = true; break;
        case Item::Error:
            error = ErrorOf(item.status);
            emptyAtStart = item.status == SANE_STATUS_NO_DOCS && !begun;
            break;
        }
    }
    queue.Stop();
    sane_cancel(handle);  // ends a running read; after the last frame it finishes the scan
    reader.join();
    return error;
}

int32_t Device::NoteHolderFill(int32_t error, bool emptyAtStart)
{
    // No film at a frame after one that had film: the holder ran empty, the frame before this one
    // was its last. Without film seen before, it is a holder without film (no documents).
    const int32_t index = FrameIndex();
    if (error && emptyAtStart && m_lastScanned >= 0 && m_lastScanned < index) {
        m_lastLoaded = index - 1;
        return kDeviceErrorPastLastFrame;
    }
    if (!error) {
        m_lastScanned = std::max(m_lastScanned, index);
        if (index > LastIndex())
            m_lastLoaded = -1;  // film was loaded further on since
    }
    return error;
}

uint8_t Device::Call(int32_t id, void* record)
{
    if (id == ID_LoadLibrary)
        return LoadLibrary();
    if (!m_inited)
        return Fail(kDeviceErrorNoDevice);
    if (id == ID_GetErrorCode)
        return record ? Answer(record, m_error) : 0;
    // The commands that fill or read a record refuse a missing one.
    switch (id) {
    case ID_GetDeviceListEntry:
    case ID_FindFirstScanner:
    case ID_FindNextScanner:
    case ID_SetScanner:
    case ID_GetDriverVersion:
    case ID_GetInquiryData:
    case ID_GetFunctionInfo:
    case ID_GetStatus:
    case ID_FilmMove:
    case ID_FilmMoveStep:
    case ID_SetFilmIndex:
    case ID_DminAlignmentFilm:
    case ID_Scan:
        if (!record)
            return Fail(kDeviceErrorInvalid);
        break;
    default: break;
    }
    switch (id) {
    case ID_FreeLibrary: return FreeLibrary();
    case ID_ChooseDevice:
        m_choice = record ? Text(static_cast<const char*>(record), 1024) : std::string();
        return 1;
    case ID_GetDeviceListEntry: return DeviceListEntryAt(static_cast<DeviceListEntry*>(record));
    case ID_FindFirstScanner:
    case ID_FindNextScanner: return FindScanner(id == ID_FindFirstScanner, static_cast<ScannerDescriptor*>(record));
    case ID_SetScanner: return SetScanner(static_cast<const ScannerDescriptor*>(record));
    case ID_GetDriverVersion: return DriverVersion(static_cast<DriverVersionRecord*>(record));
    case ID_GetInquiryData: return Inquiry(static_cast<InquiryData*>(record));
    case ID_GetFunctionInfo: return Functions(static_cast<FunctionInfo*>(record));
    case ID_GetStatus: return Status(static_cast<StatusRecord*>(record));
    case ID_GetFilmIndex: return Answer(record, FrameIndex());
    case ID_FilmMove: return FilmMove(static_cast<const FilmMoveRecord*>(record));
    case ID_FilmMoveStep:  // fine steps within a frame: the backend's frame stays
        return m_frames ? 1 : Fail(kDeviceErrorUnsupported);
    case ID_SetFilmIndex: {
        int32_t index = 0;
        std::memcpy(&index, record, sizeof index);
        return MoveTo(index) ? 1 : 0;
    }
    case ID_FilmEject:
        if (!m_handle)
            return Fail(kDeviceErrorNoDevice);
        return Press("eject") ? 1 : 0;
    case ID_AutoFocus:
        if (!m_handle)
            return Fail(kDeviceErrorNoDevice);
        return !m_focus || Press(SANE_NAME_AUTOFOCUS) ? 1 : 0;  // without autofocus the focus stays
    case ID_UpdateFirmware:
    case ID_UpdateFirmwareFile: return Fail(kDeviceErrorUnsupported);
    case ID_Reset:
    case ID_DoCalibration:
    case ID_DminAlignment:
    case ID_HolderPrepare:
    case ID_ClearScanCount:
        if (id == ID_ClearScanCount)
            m_scanCount = 0;
        return m_handle ? 1 : Fail(kDeviceErrorNoDevice);
    case ID_DminAlignmentFilm: return MeasureFilmBase(static_cast<DminRecord*>(record)->anValue) ? 1 : 0;
    case ID_GetDmin: return Answer(record, m_dmin);
    case ID_Scan: return Scan(static_cast<ScanParam*>(record)) ? 1 : 0;
    case ID_SetLogFolder: return 1;
    case ID_SetWorkFolder:
        m_workDir = record ? Text(static_cast<const char*>(record), 4096) : std::string();
        return 1;
    case ID_GetHardwareFlag: return 1;
    case ID_GetHardwareError: return Answer(record, int32_t{0});
    case ID_GetScanCount: return Answer(record, m_scanCount);
    default: return Fail(kDeviceErrorUnsupported);
    }
}

uint8_t Device::LoadLibrary()
{
    if (m_inited)
        return 1;
    // The C library loads its stack unwinder the first time a thread is cancelled or exits
    // through pthread_exit, under the dynamic loader's lock. Backends cancel their reader
    // threads asynchronously; a cancel that lands during that first load leaves the lock taken
    // for good and the next library load or thread-local in Quorin waits forever. Asking for a
    // backtrace loads the unwinder now, on this thread, before any backend thread runs.
    void* frames[2];
    backtrace(frames, 2);
    SANE_Int version = 0;
    const SANE_Status st = sane_init(&version, nullptr);
    if (st != SANE_STATUS_GOOD)
        return Fail(ErrorOf(st));
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d", SANE_VERSION_MAJOR(version), SANE_VERSION_MINOR(version),
                  SANE_VERSION_BUILD(version));
    m_version = text;
    m_inited = true;
    return 1;
}

uint8_t Device::FreeLibrary()
{
    CloseDevice();
    sane_exit();
    m_inited = false;
    return 1;
}

uint8_t Device::DeviceListEntryAt(DeviceListEntry* e)
{
    if (e->nIndex == 0 && !Refresh(true))
        return Fail(kDeviceErrorNoDevice);
    if (e->nIndex < 0 || static_cast<size_t>(e->nIndex) >= m_list.size())
        return Fail(kDeviceErrorNoDevice);
    const Found& f = m_list[static_cast<size_t>(e->nIndex)];
    CopyText(e->acName, sizeof e->acName, f.name);
    CopyText(e->acVendor, sizeof e->acVendor, f.vendor);
    CopyText(e->acModel, sizeof e->acModel, f.model);
    CopyText(e->acType, sizeof e->acType, f.type);
    e->byScanner = IsScannerType(f.type) ? 1 : 0;
    return 1;
}

uint8_t Device::FindScanner(bool first, ScannerDescriptor* d)
{
    if (first) {
        m_found.clear();
        m_findIndex = 0;
        Refresh(true);
        if (m_choice.empty()) {
            for (const Found& f : m_list)
                if (IsScannerType(f.type))
                    m_found.push_back(f);
        } else {
            auto it = std::find_if(m_list.begin(), m_list.end(), [&](const Found& f) { return f.name == m_choice; });
            if (it != m_list.end()) {
                m_found.push_back(*it);
            } else {
                // Not every backend lists what it can open (a network address, for one). One
                // that is there but busy or refused is kept, so opening it says why.
                SANE_Handle h = nullptr;
                const SANE_Status st = sane_open(m_choice.c_str(), &h);
                if (st == SANE_STATUS_GOOD && h)
                    sane_close(h);
                if ((st == SANE_STATUS_GOOD && h) || st == SANE_STATUS_DEVICE_BUSY ||
                    st == SANE_STATUS_ACCESS_DENIED)
                    m_found.push_back({m_choice, "", "", ""});
            }
        }
    }
    if (m_findIndex >= m_found.size())
        return Fail(kDeviceErrorNoDevice);
    std::memcpy(d->abReserved0, kMarker, sizeof kMarker);
    d->abDeviceData[0] = static_cast<uint8_t>(m_findIndex & 0xff);
    d->abDeviceData[1] = static_cast<uint8_t>((m_findIndex >> 8) & 0xff);
    ++m_findIndex;
    return 1;
}

uint8_t Device::SetScanner(const ScannerDescriptor* d)
{
    const size_t index = d->abDeviceData[0] | (d->abDeviceData[1] << 8);
    if (std::memcmp(d->abReserved0, kMarker, sizeof kMarker) != 0 || index >= m_found.size())
        return Fail(kDeviceErrorNoDevice);
    CloseDevice();
    const SANE_Status st = sane_open(m_found[index].name.c_str(), &m_handle);
    if (st != SANE_STATUS_GOOD || !m_handle) {
        m_handle = nullptr;
        return Fail(st == SANE_STATUS_GOOD ? kDeviceErrorNoDevice : ErrorOf(st));
    }
    m_open = m_found[index];
    ReadCapabilities();
    return 1;
}

uint8_t Device::DriverVersion(DriverVersionRecord* r)
{
    CopyText(r->acText, sizeof r->acText, r->nSelector == 2 ? std::string("SANE") : m_version);
    return 1;
}

uint8_t Device::Inquiry(InquiryData* q)
{
    if (q->byLength != sizeof(InquiryData))
        return Fail(kDeviceErrorInvalid);
    if (!m_handle)
        return Fail(kDeviceErrorNoDevice);
    std::memset(q, 0, sizeof *q);
    q->byLength = sizeof(InquiryData);
    std::string about = m_open.vendor.empty() ? m_open.model : m_open.vendor + " " + m_open.model;
    if (about.empty())
        about = m_open.name;
    about.resize(16, ' ');
    std::memcpy(q->acAboutText, about.data(), 16);
    q->wOpticalDpi = m_opticalDpi;
    q->wMaxWidth = static_cast<uint16_t>(std::clamp<long>(std::lround(m_areaWidthIn * m_opticalDpi), 1, 65535));
    q->wMaxHeight = static_cast<uint16_t>(std::clamp<long>(std::lround(m_areaHeightIn * m_opticalDpi), 1, 65535));
    q->wModelCode = kSaneModelCode;
    for (size_t i = 0; i < m_resolutions.size() && i < 19; ++i)
        q->awResolutions[i] = m_resolutions[i];
    return 1;
}

uint8_t Device::Functions(FunctionInfo* f)
{
    if (f->byLength != sizeof(FunctionInfo))
        return Fail(kDeviceErrorInvalid);
    std::memset(f, 0, sizeof *f);
    f->byLength = sizeof(FunctionInfo);
    // Only what the backend offers, so the windows show exactly that.
    f->byAutoFocus = m_focus ? 1 : 0;
    f->byFilmIndex = m_frames ? 1 : 0;
    f->byFocusAndEject = m_eject ? 1 : 0;
    return 1;
}

uint8_t Device::Status(StatusRecord* s)
{
    if (!m_handle)
        return Fail(kDeviceErrorNoDevice);
    // SANE has no status request: an open device is ready, with its (flatbed or film) holder
    // counted as inserted.
    int32_t status = kStatusReady | kStatusHolderInserted | kStatusHolderKind2;
    if (m_frames && FrameIndex() >= LastIndex())
        status |= kStatusLastFrame;
    s->nStatus = status & (s->nMask | kStatusBit7 | kStatusHolderKind6 | kStatusLastFrame);
    return 1;
}

uint8_t Device::FilmMove(const FilmMoveRecord* r)
{
    if (!m_frames)
        return Fail(kDeviceErrorUnsupported);
    if (r->nDirection != 1 && r->nDirection != 2)
        return Fail(kDeviceErrorInvalid);
    return MoveTo(FrameIndex() + (r->nDirection == 2 ? 1 : -1)) ? 1 : 0;
}

std::mutex g_lock;
Device& TheDevice()
{
    static Device device;
    return device;
}

}  // namespace
}  // namespace qsane

// The library's one door: nothing thrown inside crosses it.
extern "C" __attribute__((visibility("default"))) uint8_t ScannerDeviceIO(int32_t command, void* record)
{
    try {
        std::lock_guard<std::mutex> lock(qsane::g_lock);
        return qsane::TheDevice().Call(command, record);
    } catch (...) {
        return 0;
    }
}
