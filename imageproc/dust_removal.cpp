// Infrared dust removal: MergeIsdr on one band, the banded file driver IrDustRemoval and the
// infrared-area search ScanIrCrop. The driver reads the RGB and infrared files, writes a new file.
#include "imageproc/dust_removal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "imageproc/dust_internal.h"
#include "imageproc/filter_bands.h"
#include "imageproc/ip_common.h"
#include "imageproc/mapped_file.h"
#include "imageproc/raw_file.h"

int MergeIsdr(CIP_RawImg& ir, CIP_RawImg& rgb, CIP_RawImg& out, int resolution, const IPRect* limit)
{
    resolution = std::clamp(resolution, 0, 1000000);  // no resolution scales a window past the band
    IsdrSetRunInputs(g_nIsdrFilmClass, resolution);
    IPIsdrParams& p = g_IsdrParams;
    // The margin follows from the resolution and the film kind; it is worked out again here so that
    // a statistics run made at another resolution cannot leave a wrong one.
    p.margin = IsdrMargin(resolution, p.dyeOpaque, p.defectFactor, p.baseMarginNormal, p.baseMarginOpaque);
    ir.m_iResolution = rgb.m_iResolution = out.m_iResolution = resolution;
    if (ir.m_iChannels != 1 || !ir.m_pData)
        return IP_ISDR_FAILED;  // 803
    if ((rgb.m_bPairedSamples || rgb.m_iChannels == 2) && (rgb.m_iWidth % 2) != 0)
        return IP_ISDR_FAILED;  // 805
    if (rgb.m_iChannels != 3 || out.m_iChannels != 3 || !rgb.m_pData || !out.m_pData ||
        rgb.m_iWidth != ir.m_iWidth || rgb.m_iHeight != ir.m_iHeight || rgb.m_iBits != ir.m_iBits ||
        out.m_iWidth != rgb.m_iWidth || out.m_iHeight != rgb.m_iHeight || out.m_iBits != rgb.m_iBits ||
        (ir.m_iBits != 8 && ir.m_iBits != 16))
        return IP_ISDR_FAILED;  // 608: the repair needs three channels of the infrared plane's size
    // The output band starts as the RGB band, so a failing phase leaves the band unchanged.
    if (out.m_pData != rgb.m_pData)
        std::memcpy(out.m_pData, rgb.m_pData, rgb.RowBytes() * static_cast<uint64_t>(rgb.m_iHeight));

    IPRect area;
    if (IsdrFindInfraredArea(ir, p.areaThreshold, area) != 0)
        return IP_ISDR_FAILED;
    if (limit && limit->right >= limit->left && limit->bottom >= limit->top) {
        area.left = std::max(area.left, limit->left);
        area.top = std::max(area.top, limit->top);
        area.right = std::min(area.right, limit->right);
        area.bottom = std::min(area.bottom, limit->bottom);
    }
    p.processing = area;
    std::vector<uint16_t> mask;
    if (IsdrDetect(ir, rgb, mask) != 0)
        return IP_ISDR_FAILED;
    if (IsdrRepair(ir, rgb, mask, out) != 0)
        return IP_ISDR_FAILED;
    return 0;
}

namespace {
bool DumpRows(const std::string& path, const uint8_t* data, uint64_t bytes)
{
    IPFilePtr f(std::fopen(path.c_str(), "w+b"));
    return f && std::fwrite(data, 1, bytes, f.get()) == bytes;
}

std::string BandName(const char* prefix, const char* kind, int band)
{
    char number[16];
    std::snprintf(number, sizeof number, "%02d", band);
    return std::string(prefix ? prefix : "") + kind + number + ".raw";
}

uint64_t FileBytes(FILE* f)
{
    if (fseeko(f, 0, SEEK_END) != 0)
        return 0;
    const off_t size = ftello(f);
    fseeko(f, 0, SEEK_SET);
    return size < 0 ? 0 : static_cast<uint64_t>(size);
}
}  // namespace

int IrDustRemoval(const char* rgbFile, const char* prefix, const char* irFile, const char* output,
                  const IPRect* rect, int resolution)
{
    IPFileShape shape;
    if (!IPCurrentShape(3, shape))
        return 0;
    const int W = shape.width, H = shape.height;
    const uint64_t m = static_cast<uint64_t>(W) * (shape.bits / 8);  // bytes per infrared row
    IPFilePtr rgbIn(IPOpenRegularFile(rgbFile, "rb"));
    IPFilePtr irIn(IPOpenRegularFile(irFile, "rb"));
    if (!rgbIn || !irIn)
        return 0;
    // Missing infrared rows would read as black, that is as dust over the whole rest of the picture:
    // a short infrared file is refused rather than "repaired" into a smear.
    if (FileBytes(irIn.get()) < m * static_cast<uint64_t>(H))
        return 0;
    // Writing over the infrared file would destroy it while it is being read.
    std::error_code ec;
    if (output && std::filesystem::exists(output, ec) && std::filesystem::equivalent(irFile, output, ec))
        return 0;
    IPOutputFile out;
    if (!out.Open(rgbFile, output))
        return 0;
    IPWorkMemory memory(7 * m * (static_cast<uint64_t>(H) + 100));
    if (!memory.Data())
        return 0;
    const int64_t bandRows = static_cast<int64_t>(memory.Size() / 7 / m) - 100;
    if (bandRows < 1)
        return 0;
    const int B = static_cast<int>(std::min<int64_t>(bandRows, H));
    uint8_t* irArea = memory.Data();
    uint8_t* rgbArea = irArea + m * (static_cast<uint64_t>(B) + 100);
    uint8_t* outArea = rgbArea + 3 * m * (static_cast<uint64_t>(B) + 100);

    g_nProgress = 0;
    int bands = 0;
    bool aborted = false;
    for (int k = 0;; ++k) {
        const int n = k * B;
        if (n >= H)
            break;
        const int readFirst = k == 0 ? 0 : n - 50;
        const int readLast = static_cast<int>(std::min<int64_t>(H, int64_t(n) + B + 50));
        const int rows = readLast - readFirst;
        IPSeek(irIn.get(), m * static_cast<uint64_t>(readFirst));
        IPReadZeroFill(irIn.get(), irArea, m * static_cast<uint64_t>(rows));
        IPSeek(rgbIn.get(), 3 * m * static_cast<uint64_t>(readFirst));
        IPReadZeroFill(rgbIn.get(), rgbArea, 3 * m * static_cast<uint64_t>(rows));
        CIP_RawImg irBand, rgbBand, outBand;
        irBand.Lend(irArea, W, rows, shape.bits, 1);
        rgbBand.Lend(rgbArea, W, rows, shape.bits, 3);
        outBand.Lend(outArea, W, rows, shape.bits, 3);
        if (g_bIsdrDebugDump) {
            DumpRows(BandName(prefix, "RGB_", k), rgbArea, 3 * m * rows);
            DumpRows(BandName(prefix, "IR_", k), irArea, m * rows);
        }
        IPRect limit{0, 0, W - 1, rows - 1};
        if (rect)
            limit = IPRect{rect->left, rect->top - readFirst, rect->right, rect->bottom - readFirst};
        MergeIsdr(irBand, rgbBand, outBand, resolution, &limit);
        if (g_bIsdrDebugDump)
            DumpRows(BandName(prefix, "ISDR_", k), outArea, 3 * m * rows);
        irBand.Detach();
        rgbBand.Detach();
        outBand.Detach();
        ++bands;
        // The rows that belong to the band: after the 50 context rows, at most B, and everything to
        // the end of the image once the band has reached it.
        const int skip = k == 0 ? 0 : 50;
        const int write = readLast == H ? rows - skip : std::min(B, rows - skip);
        if (!out.Write(outArea + 3 * m * skip, 3 * m * static_cast<uint64_t>(write)))
            return 0;
        g_nProgress = static_cast<int32_t>(int64_t(n) * 100 / H);
        if (readLast == H)
            break;
        if (IPAborted()) {
            aborted = true;
            break;
        }
    }
    if (aborted) {
        out.Abandon();
        return bands;
    }
    if (!out.Commit())
        return 0;
    g_nProgress = 100;
    return bands;
}

namespace {
// Rows of an infrared file and its RGB file, read in chunks through the work memory.
isdr::RowPass FilePass(FILE* ir, FILE* rgb, int width, int bits, IPWorkMemory& memory)
{
    return [=, &memory](int first, int last, bool needRgb, const isdr::RowVisitor& visit) {
        const uint64_t irRow = static_cast<uint64_t>(width) * (bits / 8);
        const uint64_t rgbRow = 3 * irRow;
        const uint64_t chunk = memory.Size() / (irRow + rgbRow);
        if (chunk == 0)
            return false;
        for (int y = first; y < last;) {
            const int rows = static_cast<int>(std::min<uint64_t>(chunk, static_cast<uint64_t>(last - y)));
            uint8_t* irArea = memory.Data();
            uint8_t* rgbArea = irArea + irRow * rows;
            IPSeek(ir, irRow * y);
            IPReadZeroFill(ir, irArea, irRow * rows);
            if (needRgb) {
                IPSeek(rgb, rgbRow * y);
                IPReadZeroFill(rgb, rgbArea, rgbRow * rows);
            }
            for (int i = 0; i < rows; ++i)
                visit(y + i, irArea + irRow * i, needRgb ? rgbArea + rgbRow * i : nullptr);
            y += rows;
        }
        return true;
    };
}
}  // namespace

namespace {
// Both files mapped: the passes read the page cache directly and touch only the rows and columns
// they use. The rows a pass is done with leave the mapping every few MiB, so the search of a frame
// of gigabytes keeps only a few MiB resident.
isdr::RowPass MappedPass(const IPMappedFile& ir, const IPMappedFile& rgb, int width, int bits)
{
    const uint64_t irRow = static_cast<uint64_t>(width) * (bits / 8), rgbRow = 3 * irRow;
    const int releaseRows = static_cast<int>(std::max<uint64_t>(1, (8u << 20) / rgbRow));
    return [=, &ir, &rgb](int first, int last, bool needRgb, const isdr::RowVisitor& visit) {
        uint64_t irDone = irRow * first, rgbDone = rgbRow * first;
        for (int y = first; y < last; ++y) {
            visit(y, ir.Data() + irRow * y, needRgb ? rgb.Data() + rgbRow * y : nullptr);
            if ((y - first + 1) % releaseRows == 0 || y + 1 == last) {
                irDone = ir.Release(irDone, irRow * (y + 1));
                if (needRgb)
                    rgbDone = rgb.Release(rgbDone, rgbRow * (y + 1));
            }
        }
        return true;
    };
}
}  // namespace

// The search reads each file once where both can be mapped (the frame search touches the central
// columns and rows of the infrared plane, the statistics the rows of the area found); otherwise both
// passes stream the files through the work memory, and a short file reads as zero rows.
IPCropRecord ScanIrCrop(const char* rgbFile, const char* irFile, int holder)
{
    IPCropRecord record;
    IPFileShape shape;
    if (!IPCurrentShape(3, shape))
        return record;
    const int W = shape.width, H = shape.height;
    record.rect = IPRect{0, 0, W - 1, H - 1};
    IPFilePtr rgbIn(IPOpenRegularFile(rgbFile, "rb"));
    IPFilePtr irIn(IPOpenRegularFile(irFile, "rb"));
    if (!rgbIn || !irIn)
        return record;
    const int filmClass = g_nIsdrFilmClass == 4 ? 2 : static_cast<int>(g_nIsdrFilmClass);
    IsdrSetRunInputs(filmClass, g_IsdrParams.resolution);
    IPIsdrParams& p = g_IsdrParams;
    const uint64_t irBytes = static_cast<uint64_t>(W) * (shape.bits / 8) * static_cast<uint64_t>(H);
    const IPMappedFile irMap(irIn.get(), irBytes, false), rgbMap(rgbIn.get(), 3 * irBytes, false);
    const uint64_t rowPair = static_cast<uint64_t>(W) * (shape.bits / 8) * 4;
    std::unique_ptr<IPWorkMemory> memory;
    isdr::RowPass pass;
    if (irMap.Data() && rgbMap.Data()) {
        pass = MappedPass(irMap, rgbMap, W, shape.bits);
    } else {
        memory = std::make_unique<IPWorkMemory>(std::min<uint64_t>(rowPair * H, rowPair * 1024));
        if (!memory->Data() || memory->Size() < rowPair)
            return record;
        pass = FilePass(irIn.get(), rgbIn.get(), W, shape.bits, *memory);
    }
    IPRect area;
    isdr::FindArea(pass, W, H, shape.bits, p.areaThreshold, area);
    if (area.right >= area.left && area.bottom >= area.top) {
        const int dy = (area.bottom - area.top + 1) * 3 / 100;
        const int dx = (area.right - area.left + 1) * 3 / 100;
        area = IPRect{area.left + dx, area.top + dy, area.right - dx, area.bottom - dy};
    }
    if (area.right < area.left || area.bottom < area.top)
        area = record.rect;  // no usable infrared area: the whole image
    isdr::Statistics(pass, shape.bits, area);
    p.processing = area;
    record.rect = area;
    return record;
}
