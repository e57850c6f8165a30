// The image processing library's common rules, stated once.
//
// Result codes: every pixel operation returns an int: 0 success, 603 a buffer allocation failed,
// 607 a required source image or its data is missing, 608 the image has the wrong format for the
// operation (colour operations need exactly 3 channels and at least 8 bits per sample). Filters add
// their own codes beside these (see their headers). File-level operations turn any non-zero code,
// and any file that cannot be opened, into `false`.
//
// Raw files: headerless, rows top to bottom, pixels left to right, samples R,G,B interleaved (the
// infrared plane has one channel), 8 bits or 16 bits little-endian. The geometry of the files being
// processed lives in `RawGeometry()`, set by the caller before each operation; when its width or
// height is 0 the fallback pair is copied in first (`ResolveRawGeometry`). Each thread has its own
// geometry: a window drawing a picture and a scan finishing a frame while the device scans the next
// one do not see each other's sizes. An operation reads it once, on the thread that calls it, and
// hands the size to its own worker threads.
//
// Shared work buffer: one 300 MiB block allocated by the application at start-up and handed to the
// library through `SharedWorkBuffer` / `g_nWorkBufferSize`. Whole files below 210 MiB are loaded into
// it; larger files get a buffer of their own for the call, or are streamed in chunks. The library
// never frees it.
//
// Progress and abort: long file operations write `g_nProgress` (0..100) and test `IP_AbortFlag`
// between chunks. Neither is locked beyond being atomic: only one pipeline step runs at a time.
//
// Sizes: every byte count is computed in 64 bits, so a 20000 x 16000 16-bit RGB file (1.92 GB) and
// larger work.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

enum IPResult : int {
    IP_OK = 0,
    IP_ERR_ALLOC = 603,
    IP_ERR_NO_SOURCE = 607,
    IP_ERR_FORMAT = 608,
};

// The 300 MiB shared work buffer and the size below which a whole file is processed in it.
constexpr int32_t IP_WORK_BUFFER_BYTES = 314572800;
constexpr uint64_t IP_SHARED_FILE_LIMIT = 220200960;  // 210 MiB; the test is "below"

struct IPRawGeometryT {
    int32_t width = 0;
    int32_t height = 0;
    int32_t fallbackWidth = 0;
    int32_t fallbackHeight = 0;
    int32_t bits = 8;
};

// The calling thread's geometry. (A function rather than an extern thread_local variable: GCC reaches
// an extern thread_local through a wrapper that its undefined-behaviour sanitizer misreads as a null
// access.)
IPRawGeometryT& RawGeometry();
extern uint8_t* SharedWorkBuffer;   // owned by the application; may be null (tests, tools)
extern int32_t g_nWorkBufferSize;   // size of SharedWorkBuffer in bytes, 0 when absent
extern std::atomic<int32_t> g_nProgress;   // progress of the running step, percent
extern std::atomic<bool> IP_AbortFlag;     // set by the stop command, read between chunks

// Copies the fallback pair into width and height when either is 0.
void ResolveRawGeometry();

// Bytes of a buffer by the library's size rule (64-bit).
uint64_t IPImageBytes(int64_t width, int64_t height, int bits, int channels);

// The work buffer of the calling thread and its size: `SharedWorkBuffer` unless the thread works in
// a buffer of its own (IPThreadWorkBuffer). The library reads the buffer only through these.
uint8_t* IPWorkBuffer();
int32_t IPWorkBufferSize();

// While it lives, the calling thread works in `buffer` (may be null: every operation then gets a
// buffer of its own for the call or streams) instead of the shared one: a scan that finishes one
// frame while the device scans the next keeps the two frames' working memory apart.
class IPThreadWorkBuffer {
public:
    IPThreadWorkBuffer(uint8_t* buffer, int32_t size);
    ~IPThreadWorkBuffer();
    IPThreadWorkBuffer(const IPThreadWorkBuffer&) = delete;
    IPThreadWorkBuffer& operator=(const IPThreadWorkBuffer&) = delete;

private:
    bool m_bHadOwn;
    uint8_t* m_pBefore;
    int32_t m_nBefore;
};

// True when the running operation is to stop: the calling thread's own stop flag while an
// IPThreadAbort lives on it, else IP_AbortFlag. An operation that hands work to threads of its own
// takes IPThreadAbortFlag() on the calling thread and asks IPAbortedBy(flag) in them.
bool IPAborted();
const std::atomic<uint8_t>* IPThreadAbortFlag();
bool IPAbortedBy(const std::atomic<uint8_t>* own);

// While it lives, the calling thread's operations stop on `flag` instead of IP_AbortFlag: a frame
// processed while the next one is scanned ends with its own job, not with a stop of the next one.
class IPThreadAbort {
public:
    explicit IPThreadAbort(const std::atomic<uint8_t>* flag);
    ~IPThreadAbort();
    IPThreadAbort(const IPThreadAbort&) = delete;
    IPThreadAbort& operator=(const IPThreadAbort&) = delete;

private:
    const std::atomic<uint8_t>* m_pBefore;
};

// True when a file of `bytes` is processed in the thread's work buffer (buffer present and size
// below 210 MiB).
bool IPUseSharedBuffer(uint64_t bytes);

// Resets the library's process-wide state (geometry, progress, abort flag); tests call it between
// cases. Leaves the shared buffer pointer alone.
void IPResetState();
