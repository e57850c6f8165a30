/*
 * Keeps the language tables. Each OrvikLang reads a UTF-16LE file into key and text pairs, adds
 * itself to a process-wide list in its constructor and leaves it in its destructor. The key list
 * and the per-key accessors are both expanded from ORVIK_LANG_KEYS. InitialLanguageIndex treats a
 * table's position in the list as its language index, so LoadAllLanguageTables must create the
 * tables in language order first. ApplyLanguageChoice then sets g_strLang and g_pLang.
 */
#include "settings/orvik_lang.h"

#include <wx/intl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/globals.h"

namespace {
// A language file is a few tens of kilobytes; a huge file is refused rather than read into memory.
constexpr long kMaxLangFileBytes = 16L * 1024 * 1024;

// A function-local static is built on first call, so the list exists whenever a constructor first
// needs it.
std::vector<OrvikLang*>& TableList()
{
    static std::vector<OrvikLang*> tables;
    return tables;
}

// Splits one line into key and text. Characters before the first "=" are the key; every "="
// starts the text anew; backslash + "n" in the text is a line feed; the enclosing characters
// (the quotation marks) are dropped. False for a line without "=".
bool SplitLine(const std::u16string& line, wxString& key, wxString& text)
{
    // Worked example: Base_AppName="Scan" gives the key Base_AppName and, once the quotation marks
    // are trimmed, the text Scan. Spaces next to the "=" stay in the key or the text.
    std::u16string k, t;
    bool inText = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (c == u'=') {
            inText = true;
            t.clear();
            continue;
        }
        if (!inText) {
            k += c;
        } else if (c == u'\\' && i + 1 < line.size() && line[i + 1] == u'n') {
            t += u'\n';
            ++i;
        } else {
            t += c;
        }
    }
    // One character is removed from each end whatever it is, so a text of a single character
    // becomes empty.
    if (!inText)
        return false;
    if (!t.empty())
        t.pop_back();
    if (!t.empty())
        t.erase(0, 1);
    auto toWx = [](const std::u16string& s) {
        wxString out;
        for (size_t i = 0; i < s.size(); ++i) {
            const char16_t u = s[i];
            // A high surrogate followed by a low one becomes one code point: D83D DE00 gives
            // 0x10000 + (0x3D << 10 | 0x200) = 0x1F600.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                out += wxUniChar(0x10000 + ((static_cast<unsigned>(u - 0xD800) << 10) | (s[i + 1] - 0xDC00)));
                ++i;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                out += wxUniChar(0xFFFD);  // a lone surrogate cannot be shown
            } else {
                out += wxUniChar(static_cast<unsigned>(u));
            }
        }
        return out;
    };
    key = toWx(k);
    text = toWx(t);
    return true;
}

const wxString kLanguageNames[kLanguageCount] = {
    "English", "Dutch", "French", "German", "Italian", "Spanish", "Portuguese", "Japanese", "Simplified Chinese",
};
}  // namespace

OrvikLang::OrvikLang() { TableList().push_back(this); }

OrvikLang::~OrvikLang()
{
    std::vector<OrvikLang*>& tables = TableList();
    tables.erase(std::remove(tables.begin(), tables.end(), this), tables.end());
    if (g_pLang == this)
        g_pLang = nullptr;
}

bool OrvikLang::LoadFile(const std::string& path)
{
    // The table is emptied first, so a failed open leaves it empty, which CurrentLangTableEmpty
    // can detect.
    m_entries.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string bytes;
    char buf[65536];
    size_t n;
    // Reading stops once the buffer has grown past the limit, and the size check after closing
    // then refuses the whole file.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && static_cast<long>(bytes.size()) <= kMaxLangFileBytes)
        bytes.append(buf, n);
    std::fclose(f);
    if (static_cast<long>(bytes.size()) > kMaxLangFileBytes)
        return false;

    // Whole 16-bit units only; the first one is the byte-order mark. Text after the last line
    // break is not read.
    const size_t units = bytes.size() / 2;
    std::u16string line;
    for (size_t i = 1; i < units; ++i) {
        // Little-endian: the byte pair 41 00 makes the unit 0x0041.
        const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                                 (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        // A zero unit ends the text, and lines after it are not read.
        if (c == 0)
            break;
        if (c != u'\r' && c != u'\n') {
            line += c;
            continue;
        }
        // Both "\r" and "\n" end a line. The empty line between them in a CRLF pair is skipped, so
        // each CRLF line is read once.
        if (line.empty())
            continue;
        wxString key, text;
        // Lines without "=" are dropped. Duplicate keys are all kept, and GetText returns the
        // first.
        if (SplitLine(line, key, text))
            m_entries.emplace_back(key, text);
        line.clear();
    }

    // Only "/" counts as a separator here. The resulting name is what ApplyLanguageChoice and
    // InitialLanguageIndex compare with "<language>.inf".
    const size_t slash = path.find_last_of('/');
    m_strName = wxString::FromUTF8(slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1);
    return true;
}

wxString OrvikLang::GetText(const wxString& key) const
{
    // Linear search over the entries, with the length test as a quick reject before the full
    // comparison.
    for (const auto& entry : m_entries)
        if (entry.first.length() == key.length() && entry.first == key)
            return entry.second;
    return wxString();
}

wxString OrvikLang::TextUpdateFWFail() const { return GetText("Dialog_UpdateFW_Fail"); }
wxString OrvikLang::TextUpdateFWSuccess() const { return GetText("Dialog_UpdateFW_Success"); }

// Each ORVIK_LANG_KEYS entry becomes a static accessor; conv and plain are not used here.
#define ORVIK_LANG_ACCESSOR_DEF(id, key, conv, plain) \
    wxString OrvikLang::id(const OrvikLang* pLang) { return pLang ? pLang->GetText(key) : wxString(); }
ORVIK_LANG_KEYS(ORVIK_LANG_ACCESSOR_DEF)
#undef ORVIK_LANG_ACCESSOR_DEF

const std::vector<LangKeyInfo>& LangKeyList()
{
#define ORVIK_LANG_INFO(id, key, conv, plain) LangKeyInfo{key, conv, plain},
    // Built once on first call. FindLangKey hands out pointers into this vector, and they stay
    // valid because the vector never changes.
    static const std::vector<LangKeyInfo> keys = {ORVIK_LANG_KEYS(ORVIK_LANG_INFO)};
#undef ORVIK_LANG_INFO
    return keys;
}

const LangKeyInfo* FindLangKey(const wxString& key)
{
    for (const LangKeyInfo& k : LangKeyList())
        if (key == k.key)
            return &k;
    return nullptr;
}

const wxString& LanguageName(int index)
{
    static const wxString none;
    // An out-of-range index gets a reference to a static empty string, so callers never hold a
    // dangling reference.
    return index >= 0 && index < kLanguageCount ? kLanguageNames[index] : none;
}

std::string LanguageFilePath(int index)
{
    return g_strAppDirA + "lang/Quorin/" + LanguageName(index).ToStdString(wxConvUTF8) + ".inf";
}

const std::vector<OrvikLang*>& AllLangTables() { return TableList(); }

void LoadAllLanguageTables()
{
    for (int i = 0; i < kLanguageCount; ++i) {
        // A file that fails to open still leaves an empty table in its place, which keeps list
        // positions equal to language indexes.
        OrvikLang* table = new OrvikLang();  // kept in the list for the life of the program
        table->LoadFile(LanguageFilePath(i));
    }
}

void ClearLangTables()
{
    // The list is swapped out first because each destructor erases its own table from TableList,
    // which would otherwise change the vector being iterated.
    std::vector<OrvikLang*> tables;
    tables.swap(TableList());
    for (OrvikLang* table : tables)
        delete table;
    g_pLang = nullptr;
}

int MapSystemLanguage(const wxString& systemCanonical)
{
    static const char* const kRegions[kLanguageCount] = {
        "", "nl_NL", "fr_FR", "de_DE", "it_IT", "es_ES", "pt_PT", "ja_JP", "zh_CN",
    };
    // The loop starts at 1 because English has no region. Matching is exact, so "fr_FR" gives 2,
    // while "fr_CA" or "fr" gives 0.
    for (int i = 1; i < kLanguageCount; ++i)
        if (systemCanonical == kRegions[i])
            return i;
    return 0;
}

int InitialLanguageIndex(const wxString& systemCanonical)
{
    const wxString wanted = g_strLang + ".inf";
    const std::vector<OrvikLang*>& tables = TableList();
    // Position i is language i only because LoadAllLanguageTables creates the tables in order. An
    // empty g_strLang falls through to the system language.
    for (size_t i = 0; i < tables.size() && i < static_cast<size_t>(kLanguageCount); ++i)
        if (!g_strLang.empty() && tables[i]->GetName() == wanted)
            return static_cast<int>(i);
    return MapSystemLanguage(systemCanonical);
}

wxString SystemLanguageCanonical()
{
    const int lang = wxLocale::GetSystemLanguage();
    if (lang != wxLANGUAGE_UNKNOWN && lang != wxLANGUAGE_DEFAULT)
        return wxLocale::GetLanguageCanonicalName(lang);
    // wxWidgets knows no language when the user's locale is not installed on this system; the
    // locale name itself ("fr_FR.UTF-8") still says the language and region.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable that is set decides, even when its value is "C" or "POSIX".
        if (!value || !*value)
            continue;
        std::string id(value);
        // "fr_FR.UTF-8" and "fr_FR@euro" both become "fr_FR".
        id = id.substr(0, id.find_first_of(".@"));
        return id == "C" || id == "POSIX" ? wxString() : wxString::FromUTF8(id.c_str());
    }
    return wxString();
}

OrvikLang* ApplyLanguageChoice(int index)
{
    if (index < 0 || index >= kLanguageCount)
        index = 0;
    g_strLang = LanguageName(index);
    const wxString wanted = g_strLang + ".inf";
    // Reset before the search so that a stale table never stays current.
    g_pLang = nullptr;
    for (OrvikLang* table : TableList()) {
        if (table->GetName() == wanted) {
            g_pLang = table;
            break;
        }
    }
    // With no table of the chosen name, the first table in the list becomes current.
    if (!g_pLang && !TableList().empty())
        g_pLang = TableList().front();
    return g_pLang;
}

bool CurrentLangTableEmpty() { return !g_pLang || g_pLang->IsEmpty(); }
