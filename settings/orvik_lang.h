// OrvikLang: one language table, filled from a UTF-16LE ".inf" file of key="text" lines. Every
// user-visible text is looked up by key in the current table `g_pLang`. All tables ever created
// are kept in one process-wide list (creation order); the chooser creates the nine tables in the
// order of the language list, and applying the choice makes one of them current.
#pragma once

#include <wx/string.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/lang_keys.h"

class OrvikLang final {
public:
    // An empty table with an empty name, appended to the list of all tables.
    OrvikLang();
    // The program keeps its tables for its whole run; a table that goes away leaves the list.
    ~OrvikLang();
    OrvikLang(const OrvikLang&) = delete;
    OrvikLang& operator=(const OrvikLang&) = delete;

    // Empties the table and reads the file; false (table empty, name empty) when it cannot be
    // opened. The name becomes the file name without its folder ("German.inf").
    bool LoadFile(const std::string& path);
    // Text of the first entry whose key equals `key` exactly; empty when there is none.
    wxString GetText(const wxString& key) const;

    const wxString& GetName() const { return m_strName; }
    bool IsEmpty() const { return m_entries.empty(); }
    const std::vector<std::pair<wxString, wxString>>& Entries() const { return m_entries; }

    // The firmware-update dialog's two texts, called through the table pointer.
    virtual wxString TextUpdateFWFail() const;
    virtual wxString TextUpdateFWSuccess() const;

    // One accessor per key: GetText of that key in `pLang` (empty when pLang is null), e.g.
    // OrvikLang::Base_AppName(g_pLang). The key "Error connect to server" is Error_connect_to_server.
#define ORVIK_LANG_ACCESSOR(id, key, conv, plain) static wxString id(const OrvikLang* pLang);
    ORVIK_LANG_KEYS(ORVIK_LANG_ACCESSOR)
#undef ORVIK_LANG_ACCESSOR

private:
    wxString m_strName;
    std::vector<std::pair<wxString, wxString>> m_entries;
};

// A key of the program's key list with the values its text is filled with.
struct LangKeyInfo {
    const char* key;
    const char* conversions;  // "" for a plain text, else one letter per value: d, f or s
    bool plainInCjk;          // shown as a plain label followed by the values in Japanese and Chinese
};
// The 221 keys in list order.
const std::vector<LangKeyInfo>& LangKeyList();
const LangKeyInfo* FindLangKey(const wxString& key);

constexpr int kLanguageCount = 9;
// The language names in chooser order: English, Dutch, French, German, Italian, Spanish,
// Portuguese, Japanese, Simplified Chinese.
const wxString& LanguageName(int index);
// "./lang/Quorin/<name>.inf" under the program folder.
std::string LanguageFilePath(int index);

// Every table created so far, in creation order.
const std::vector<OrvikLang*>& AllLangTables();
// Creates the nine tables and loads each from its file, in list order.
void LoadAllLanguageTables();
// Frees every table and clears the current table (for tests: the program never frees them).
void ClearLangTables();

// The chooser's first selection: the stored language `g_strLang` when a table carries that name,
// else the mapping of the system language `systemCanonical` ("fr_FR"; language and region must
// both match; anything else gives English).
int MapSystemLanguage(const wxString& systemCanonical);
int InitialLanguageIndex(const wxString& systemCanonical);
// The user's language as a canonical "ll_RR" name.
wxString SystemLanguageCanonical();

// Applies the chosen index: `g_strLang` becomes its name, `g_pLang` the first table of that name,
// else the first table of the list (English); null when there is no table at all.
OrvikLang* ApplyLanguageChoice(int index);
// True when there is no current table or it holds no entry (every language file failed to open):
// the main frame then shows "Please use Administrator account" and closes.
bool CurrentLangTableEmpty();
