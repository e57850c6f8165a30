/*
 * Fills language texts with values without ever passing an unchecked format to printf.
 * ParseLangConversions lists the printf conversions of a text, and CheckLangText compares that
 * list with the letters the key list expects. FormatLangText builds the plain-label form for
 * Japanese and Simplified Chinese. Otherwise it checks the text against both the key list and the
 * kinds of the given values, then formats each conversion on its own with its one value. When
 * anything disagrees, it shows the text followed by the values.
 */
#include "settings/lang_format.h"

#include <algorithm>
#include <cstring>

#include "app/globals.h"
#include "app/log.h"
#include "settings/orvik_lang.h"

namespace {
bool IsFlag(wxUniChar c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool IsDigit(wxUniChar c) { return c >= '0' && c <= '9'; }

// Only ASCII code points are looked up, because strchr would match a zero against the string's own
// terminator.
bool IsPrintfLetter(wxUniChar c)
{
    const auto v = c.GetValue();
    return v > 0 && v < 128 && std::strchr("diouxXeEfFgGaAcspnhlLqjzt*", static_cast<int>(v)) != nullptr;
}

// Reduces the accepted letters to the three value kinds LangArg carries. Any other letter,
// including a length modifier such as 'l', gives 0, and the parser refuses it.
char KindOf(wxUniChar c)
{
    switch (static_cast<int>(c.GetValue())) {
    case 'd': case 'i': return 'd';
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': return 'f';
    case 's': return 's';
    default: return 0;
    }
}

// The escaped "%%" is left out, so "%d%%" gives "d", the form kept in LangKeyInfo::conversions.
std::string Kinds(const std::vector<LangConversion>& convs)
{
    std::string kinds;
    for (const LangConversion& c : convs)
        if (c.kind != '%')
            kinds += c.kind;
    return kinds;
}

// For messages: "df" becomes "%d %f".
std::string Describe(const std::string& kinds)
{
    if (kinds.empty())
        return "no conversion";
    std::string out;
    for (char k : kinds)
        out += std::string(out.empty() ? "" : " ") + "%" + k;
    return out;
}

// Formats a single conversion with its own flags and width, so "%03d" with 7 gives "007". The
// value's kind already matches the letter by the time this runs.
wxString FillOne(const wxString& conversion, const LangArg& arg)
{
    switch (arg.Kind()) {
    case 'd': return wxString::Format(conversion, arg.Int());
    case 'f': return wxString::Format(conversion, arg.Real());
    default: return wxString::Format(conversion, arg.Str());
    }
}

// The value as the fallback shows it after the text.
wxString Plain(const LangArg& arg)
{
    switch (arg.Kind()) {
    case 'd': return wxString::Format("%d", arg.Int());
    case 'f': return wxString::Format("%0.2f", arg.Real());
    default: return arg.Str();
    }
}

// Japanese and Simplified Chinese: the text is a label and the values follow in a fixed form.
wxString PlainLabelForm(const std::string& key, const wxString& text, const std::vector<LangArg>& a)
{
    // Each known key has its own layout; for example, Tool_Status_ZoomInfo with 150 gives the
    // label followed by "150%". Any other key, or a wrong number of values, gets each value
    // appended after a space.
    if (key == "Tool_Status_ExposureInfo" && a.size() == 3)
        return text + wxString::Format(" R:%d%% G:%d%% B:%d%%", a[0].Int(), a[1].Int(), a[2].Int());
    if (key == "Tool_Status_ZoomInfo" && a.size() == 1)
        return text + wxString::Format("%d%%", a[0].Int());
    if ((key == "Tool_Status_LocationInfo" || key == "Tool_Status_SelectionInfo") && a.size() == 1)
        return text + wxString::Format("%d", a[0].Int());
    if (key == "Dialog_Scan_Msg" && a.size() == 1)
        return text + wxString::Format("%03d", a[0].Int());
    if (key == "Dialog_ActiveFrameSetting_SizeFomrat" && a.size() == 1)
        return text + wxString::Format(" %0.2f", a[0].Real()) + " MB";
    // These two keys put the name first: "name label".
    if ((key == "Dialog_ScanSetup_FileExist" || key == "Dialog_UpdateFW_NotFile") && a.size() == 1)
        return wxString::Format("%s ", a[0].Str()) + text;
    wxString out = text;
    for (const LangArg& arg : a)
        out += " " + Plain(arg);
    return out;
}
}  // namespace

bool ParseLangConversions(const wxString& text, std::vector<LangConversion>& out, std::string& problem,
                          bool lenient)
{
    out.clear();
    const size_t n = text.length();
    for (size_t i = 0; i < n; ++i) {
        if (text[i] != '%')
            continue;
        // After "%" the parser reads flags, then digits, then "." with more digits, then the
        // letter. For "%5.2f", digits is 1 and precision is 2, so digits becomes 2, the conversion
        // is kept, and its len is 5.
        size_t j = i + 1;
        if (j < n && text[j] == '%') {
            out.push_back(LangConversion{'%', i, 2});
            i = j;
            continue;
        }
        while (j < n && IsFlag(text[j]))
            ++j;
        // Width and precision of at most two digits: a text never needs a wider field.
        size_t digits = 0;
        while (j < n && IsDigit(text[j]))
            ++j, ++digits;
        if (j < n && text[j] == '.') {
            ++j;
            size_t precision = 0;
            while (j < n && IsDigit(text[j]))
                ++j, ++precision;
            digits = std::max(digits, precision);
        }
        // In a plain text only what printf would take for a conversion counts ("100%" is fine).
        if (lenient && (j >= n || !IsPrintfLetter(text[j])))
            continue;
        // "%100d" has three digits and is refused.
        if (digits > 2) {
            problem = "field width too large in \"" + text.Mid(i, j - i).ToStdString(wxConvUTF8) + "\"";
            return false;
        }
        const char kind = j < n ? KindOf(text[j]) : 0;
        if (!kind) {
            problem = "unsupported conversion \"" + text.Mid(i, j < n ? j - i + 1 : n - i).ToStdString(wxConvUTF8) + "\"";
            return false;
        }
        out.push_back(LangConversion{kind, i, j - i + 1});
        i = j;
    }
    return true;
}

std::string CheckLangText(const wxString& key, const wxString& text, bool plainLanguage)
{
    const LangKeyInfo* info = FindLangKey(key);
    // A key not in the list, or a marked key in a plain-label language, expects no conversion, and
    // its text is then parsed leniently.
    const std::string expected = !info || (plainLanguage && info->plainInCjk) ? std::string() : info->conversions;
    std::vector<LangConversion> convs;
    std::string problem;
    if (!ParseLangConversions(text, convs, problem, expected.empty()))
        return problem;
    const std::string found = Kinds(convs);
    if (found != expected)
        return "holds " + Describe(found) + ", expected " + Describe(expected);
    // A format text may hold "%%", but nothing turns "%%" into "%" in a plain text, so it is
    // refused there.
    if (expected.empty() && !convs.empty())
        return "holds \"%%\" but is not a format";
    return std::string();
}

bool IsPlainLabelLanguage(const wxString& languageName)
{
    return languageName == "Japanese" || languageName == "Simplified Chinese";
}

bool LangUsesPlainLabels() { return IsPlainLabelLanguage(g_strLang); }

wxString FormatLangText(const OrvikLang* pLang, const char* key, std::initializer_list<LangArg> args)
{
    const wxString text = pLang ? pLang->GetText(key) : wxString();
    const LangKeyInfo* info = FindLangKey(key);
    const std::vector<LangArg> values(args);
    // A key not in the list, or one without conversions, returns the text as read and ignores
    // args.
    if (!info || !*info->conversions)
        return text;
    if (info->plainInCjk && LangUsesPlainLabels())
        return PlainLabelForm(key, text, values);

    std::string valueKinds;
    for (const LangArg& a : values)
        valueKinds += a.Kind();
    std::vector<LangConversion> convs;
    std::string problem;
    // The parse here is strict. The values must match the key list, and the text's conversions
    // must match the values letter for letter, in order.
    if (valueKinds != info->conversions || !ParseLangConversions(text, convs, problem) ||
        Kinds(convs) != valueKinds) {
        ORVIK_LOG(wxString::Format("language text \"%s\" does not fit its values", key), LOG_WARNING);
        wxString out = text;
        for (const LangArg& a : values)
            out += " " + Plain(a);
        return out;
    }
    // Worked example: "Zoom %d%%" with 150 has a %d at 5 and a %% at 7. The loop copies "Zoom ",
    // then "150", then "%", giving "Zoom 150%".
    wxString out;
    size_t at = 0, next = 0;
    for (const LangConversion& c : convs) {
        out += text.Mid(at, c.pos - at);
        // next advances only on a real conversion, so "%%" uses up no value.
        out += c.kind == '%' ? wxString("%") : FillOne(text.Mid(c.pos, c.len), values[next++]);
        at = c.pos + c.len;
    }
    out += text.Mid(at);
    return out;
}
