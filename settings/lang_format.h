// Texts that carry numbers or names. A few language texts are printf-style formats; in Japanese
// and Simplified Chinese some of them are plain labels that get the values appended in a fixed
// form instead. FormatLangText is the one place every window builds such a text, and it never
// hands a format it has not checked to printf: a text whose conversions do not fit its values
// is shown followed by the values.
#pragma once

#include <wx/string.h>

#include <initializer_list>
#include <string>
#include <vector>

class OrvikLang;

// One value filled into a text.
class LangArg {
public:
    LangArg(int v) : m_kind('d'), m_nValue(v) {}
    LangArg(double v) : m_kind('f'), m_fValue(v) {}
    LangArg(const wxString& v) : m_kind('s'), m_strValue(v) {}
    LangArg(const char* v) : m_kind('s'), m_strValue(wxString::FromUTF8(v)) {}
    LangArg(const wchar_t* v) : m_kind('s'), m_strValue(v) {}

    char Kind() const { return m_kind; }
    int Int() const { return m_nValue; }
    double Real() const { return m_fValue; }
    const wxString& Str() const { return m_strValue; }

private:
    char m_kind;
    int m_nValue = 0;
    double m_fValue = 0.0;
    wxString m_strValue;
};

// One printf conversion found in a text.
struct LangConversion {
    char kind;         // 'd' integer, 'f' real, 's' string, '%' the escaped percent sign
    size_t pos, len;   // where it stands in the text
};

// Reads the conversions of `text`. False with a reason when a "%" starts something that is not
// one of %d %i %f %e %g %s (with flags, width and precision, no length modifier, no "*") or %%;
// `lenient` skips such a "%" instead (a plain text may hold "100%").
bool ParseLangConversions(const wxString& text, std::vector<LangConversion>& out, std::string& problem,
                          bool lenient = false);

// Checks one text of a language file against the key list: a format text must hold exactly its
// conversions in order (%% allowed), any other text none (not even %%). `plainLanguage` is true
// for Japanese and Simplified Chinese, where the marked texts are plain labels. Returns an empty
// string when the text is right, else the reason.
std::string CheckLangText(const wxString& key, const wxString& text, bool plainLanguage);

// True when the current language ("Japanese" or "Simplified Chinese") shows the marked texts as
// plain labels.
bool LangUsesPlainLabels();
bool IsPlainLabelLanguage(const wxString& languageName);

// The text of `key` in `pLang` filled with `args` for the current language.
wxString FormatLangText(const OrvikLang* pLang, const char* key, std::initializer_list<LangArg> args);
