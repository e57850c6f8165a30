/*
 * Reads and writes the settings file through tinyxml2, with each setting stored as a child element
 * whose "Value" attribute holds its text. OrvikXmlNode wraps an element pointer that may be null:
 * a read on a missing node returns the caller's current value, and a write does nothing. Strings
 * are stored as UTF-16 units spelled out as decimal byte triplets, so they survive as plain
 * digits. Saving goes through WriteFileAtomic, which writes a private temporary file, flushes it
 * and renames it over the target.
 */
#include "settings/orvik_xml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tinyxml2.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/log.h"

namespace {
// A settings file is a few kilobytes; anything far larger is not one of ours.
constexpr long kMaxXmlFileBytes = 4L * 1024 * 1024;

// write may store fewer bytes than asked, so the loop continues from where it stopped. An
// interrupted call (EINTR) is retried rather than failing the save.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

std::string EncodeXmlString(const wxString& text)
{
    std::vector<uint16_t> units;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const uint32_t c = static_cast<uint32_t>(static_cast<wxUniChar>(*it).GetValue());
        const size_t need = c >= 0x10000 ? 2 : 1;
        // Length is counted in UTF-16 units, so a character above 0xFFFF needs two, and the text
        // is cut after the last whole character.
        if (units.size() + need > kXmlStringCharsMax)
            break;  // keep within the stored limit, never splitting a surrogate pair
        // Worked example: U+1F600 gives v = 0xF600, which yields 0xD800 + 0x3D = 0xD83D and 0xDC00
        // + 0x200 = 0xDE00.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            const uint32_t v = c - 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(c > 0xFFFF ? 0xFFFD : c));
        }
    }
    std::string out;
    out.reserve(units.size() * 6);
    char buf[8];
    for (uint16_t u : units) {
        // Each unit is written low byte first as two three-digit numbers: "A" (0x0041) gives
        // "065000". That makes six characters per unit, as reserved above.
        std::snprintf(buf, sizeof buf, "%03d", u & 0xff);
        out += buf;
        std::snprintf(buf, sizeof buf, "%03d", u >> 8);
        out += buf;
    }
    return out;
}

bool DecodeXmlString(const std::string& encoded, wxString& out)
{
    if (encoded.size() > kXmlStringEncodedMax || encoded.size() % 6 != 0)
        return false;
    std::vector<uint16_t> units;
    for (size_t i = 0; i < encoded.size(); i += 6) {
        int bytes[2];
        for (int b = 0; b < 2; ++b) {
            int v = 0;
            for (int d = 0; d < 3; ++d) {
                const char ch = encoded[i + b * 3 + d];
                if (ch < '0' || ch > '9')
                    return false;
                v = v * 10 + (ch - '0');
            }
            // Three digits can reach 999, but only 0..255 is a byte, so "256000" is refused.
            if (v > 255)
                return false;
            bytes[b] = v;
        }
        units.push_back(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
    }
    wxString text;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint16_t u = units[i];
        // A high surrogate must be followed by a low one; a low surrogate on its own is refused by
        // the next branch.
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            const uint32_t c = 0x10000 + ((static_cast<uint32_t>(u - 0xD800) << 10) | (units[i + 1] - 0xDC00));
            text += wxUniChar(c);
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        } else if (u == 0) {
            return false;  // an embedded zero would cut the text short everywhere it is used
        } else {
            text += wxUniChar(static_cast<unsigned>(u));
        }
    }
    // out is assigned only on success, so ReadString keeps the caller's current value when the
    // encoding is bad.
    out = text;
    return true;
}

OrvikXmlNode OrvikXmlNode::Child(const char* name) const
{
    // A null node gives a null child, so calls to Child can be chained. Only the first element of
    // that name is returned.
    return OrvikXmlNode(m_pElement ? m_pElement->FirstChildElement(name) : nullptr);
}

// Always adds a new element, even when one of that name exists. A key written twice appears twice,
// and reads see the first.
OrvikXmlNode OrvikXmlNode::AppendChild(const char* name)
{
    if (!m_pElement)
        return OrvikXmlNode();
    tinyxml2::XMLElement* child = m_pElement->GetDocument()->NewElement(name);
    m_pElement->InsertEndChild(child);
    return OrvikXmlNode(child);
}

bool OrvikXmlNode::GetValueText(const char* key, std::string& text) const
{
    const OrvikXmlNode child = Child(key);
    if (!child.IsValid())
        return false;
    const char* value = child.m_pElement->Attribute("Value");
    if (!value)
        return false;
    text = value;
    return true;
}

bool OrvikXmlNode::ReadBool(const char* key, bool current) const
{
    // Any non-zero number reads as true: "2" gives true, and an unreadable value keeps current.
    return ReadInt(key, current ? 1 : 0) != 0;
}

int OrvikXmlNode::ReadInt(const char* key, int current) const
{
    // Whole decimal numbers that fit 32 bits only; tinyxml2's own reader wraps larger ones around.
    std::string text;
    // A missing element, a missing attribute or an empty value all keep current.
    if (!GetValueText(key, text) || text.empty())
        return current;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // *end must be the terminator, so "12abc" is refused. "3000000000" is outside 32 bits and is
    // refused too.
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return current;
    return static_cast<int>(value);
}

float OrvikXmlNode::ReadFloat(const char* key, float current) const
{
    const OrvikXmlNode child = Child(key);
    float value = current;
    // A value that does not parse, or that reads as infinity or NaN, keeps current.
    if (child.IsValid() && child.m_pElement->QueryFloatAttribute("Value", &value) == tinyxml2::XML_SUCCESS &&
        std::isfinite(value))
        return value;
    return current;
}

wxString OrvikXmlNode::ReadString(const char* key, const wxString& current) const
{
    std::string text;
    wxString value;
    if (GetValueText(key, text) && DecodeXmlString(text, value))
        return value;
    return current;
}

void OrvikXmlNode::WriteBool(const char* key, bool value) { WriteInt(key, value ? 1 : 0); }

void OrvikXmlNode::WriteInt(const char* key, int value)
{
    OrvikXmlNode child = AppendChild(key);
    if (child.IsValid())
        child.m_pElement->SetAttribute("Value", std::to_string(value).c_str());
}

void OrvikXmlNode::WriteFloat(const char* key, float value)
{
    char buf[64];
    // "%f" writes six decimals, so 0.5 becomes "0.500000", and a non-finite value is stored as 0.
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(std::isfinite(value) ? value : 0.0f));
    OrvikXmlNode child = AppendChild(key);
    if (child.IsValid())
        child.m_pElement->SetAttribute("Value", buf);
}

void OrvikXmlNode::WriteString(const char* key, const wxString& value)
{
    OrvikXmlNode child = AppendChild(key);
    if (child.IsValid())
        child.m_pElement->SetAttribute("Value", EncodeXmlString(value).c_str());
}

OrvikXml::OrvikXml() : m_pDoc(new tinyxml2::XMLDocument()) {}
OrvikXml::~OrvikXml() = default;

bool OrvikXml::Load(const wxString& path)
{
    // Cleared first, so a failed open leaves an empty document and Root gives a null node.
    m_pDoc->Clear();
    FILE* f = std::fopen(NarrowPath(path).c_str(), "rb");
    if (!f)
        return false;
    std::string bytes;
    char buf[65536];
    size_t n;
    bool tooLarge = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.append(buf, n);
        // Stops as soon as the limit is passed rather than reading the rest of a huge file.
        if (static_cast<long>(bytes.size()) > kMaxXmlFileBytes) {
            tooLarge = true;
            break;
        }
    }
    std::fclose(f);
    if (tooLarge)
        return false;
    // A half-parsed document is cleared on failure.
    if (m_pDoc->Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) {
        m_pDoc->Clear();
        return false;
    }
    return true;
}

void OrvikXml::Create(const char* version, const char* rootName, const char* encoding)
{
    m_pDoc->Clear();
    // Version "1.0" with encoding "UTF-8" gives xml version="1.0" encoding="UTF-8". A null or
    // empty encoding leaves that part out.
    std::string decl = std::string("xml version=\"") + version + "\"";
    if (encoding && *encoding)
        decl += std::string(" encoding=\"") + encoding + "\"";
    m_pDoc->InsertEndChild(m_pDoc->NewDeclaration(decl.c_str()));
    m_pDoc->InsertEndChild(m_pDoc->NewElement(rootName));
}

std::string OrvikXml::ToText() const
{
    tinyxml2::XMLPrinter printer;
    m_pDoc->Print(&printer);
    // CStrSize counts the terminating zero, so one is taken off.
    return std::string(printer.CStr(), printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
}

bool OrvikXml::Save(const wxString& path, mode_t mode) const
{
    return WriteFileAtomic(NarrowPath(path), ToText(), mode);
}

OrvikXmlNode OrvikXml::Root() const { return OrvikXmlNode(m_pDoc->RootElement()); }

namespace {
// "<file>.<process id>.<number>.tmp": a temporary name of this writer's own, so two programs (or two
// threads) saving at once never write into one file.
std::string TempNameFor(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    // The counter is atomic, so two threads of one process still get different names.
    return path + "." + std::to_string(static_cast<long>(::getpid())) + "." + std::to_string(counter++) + ".tmp";
}

// Removes the temporary files of `path` whose writer has died (a kill in the middle of a save).
void RemoveDeadWritersTemps(const std::string& path)
{
    const std::filesystem::path p(path);
    // A candidate name must be longer than the prefix plus ".tmp" and must end in ".tmp".
    const std::string prefix = p.filename().string() + ".";
    std::error_code ec;
    std::filesystem::path folder = p.parent_path();
    if (folder.empty())
        folder = ".";
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        // strtol stops at the "." after the pid. kill with signal 0 only probes, and ESRCH means
        // no such process exists; any other failure keeps the file.
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}
}  // namespace

bool WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t mode)
{
    // Created 0600 and given its mode before any byte is written, so a file that holds a secret is
    // never readable by others, not even for a moment.
    const std::string temp = TempNameFor(path);
    // O_NOFOLLOW refuses a symbolic link at the temporary name, and O_TRUNC empties a leftover
    // file of that name.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // fsync runs before the rename, so the rename never exposes bytes that are not yet on disk.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // close runs even after an earlier failure, and a failing close also fails the save.
    ok = (::close(fd) == 0) && ok;
    // On any failure the temporary file is removed and the target is left untouched.
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return false;
    }
    // Cleanup runs only after a successful save, and it skips the files of living writers, this
    // process included.
    RemoveDeadWritersTemps(path);
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty())
        folder = ".";
    // Flushing the folder makes the rename itself durable. A failure here does not fail the save,
    // because the new file is already in place.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}
