/*
 * Wraps a SANE device handle's options so they can be reached by name. Reload builds a
 * name-to-index map from option 0's count, and every lookup goes through Find, which treats
 * inactive options as absent. Number setters snap the value to the option's range or word list
 * before sending it, and string setters match a list entry without regard to case. SetFromText
 * parses text and hands it to the setter for the option's type. Every set goes through Control,
 * which rebuilds the map when the backend reports SANE_INFO_RELOAD_OPTIONS, so later lookups see
 * the backend's new option layout.
 */
#include "plugins/sane/sane_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qsane {

std::string Lower(std::string s)
{
    // Casts through unsigned char because std::tolower is undefined for negative char values;
    // bytes that are not letters in the current locale pass through unchanged.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ContainsWord(const std::string& text, const char* part)
{
    // Only `text` is lowered, so `part` must already be lower case, and any substring matches:
    // "scan" is found in "Scanner".
    return Lower(text).find(part) != std::string::npos;
}

namespace {

bool IsNumber(const SANE_Option_Descriptor* d)
{
    // The size must cover at least one word so that words[0] is backed by data; arrays, with a
    // larger size, also count as numbers.
    return (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) && d->size >= static_cast<SANE_Int>(sizeof(SANE_Word));
}

double FromWord(const SANE_Option_Descriptor* d, SANE_Word w)
{
    // SANE fixed values are 16.16, so the word 0x18000 reads as 1.5.
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w);
}

SANE_Word ToWord(const SANE_Option_Descriptor* d, double v)
{
    if (d->type == SANE_TYPE_FIXED) {
        // Keeps v inside the 16.16 range so multiplying by 65536 fits a 32-bit word: 40000 becomes
        // 32767.
        v = std::clamp(v, -32768.0, 32767.0);
        return SANE_FIX(v);
    }
    // Clamping before lround keeps the conversion from overflowing; halves round away from zero,
    // so 2.5 becomes 3.
    v = std::clamp(v, -2147483648.0, 2147483647.0);
    return static_cast<SANE_Word>(std::lround(v));
}

}  // namespace

void Options::Reload()
{
    m_index.clear();
    SANE_Int count = 0;
    // Option 0 holds the option count; its descriptor is checked to be one int before the value is
    // read into `count`.
    const SANE_Option_Descriptor* zero = sane_get_option_descriptor(m_handle, 0);
    if (!zero || zero->type != SANE_TYPE_INT || zero->size != static_cast<SANE_Int>(sizeof(SANE_Int)))
        return;
    if (sane_control_option(m_handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return;
    // Bounds the loop against a nonsense count; it starts at 1 because option 0 is the count
    // itself.
    count = std::clamp<SANE_Int>(count, 0, 4096);
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(m_handle, i);
        // Groups and nameless options cannot be reached by name, so they get no entry.
        if (!d || !d->name || !*d->name || d->type == SANE_TYPE_GROUP)
            continue;
        const std::string name(d->name, strnlen(d->name, 256));
        m_index.emplace(name, i);  // the first of two equal names wins
    }
}

const SANE_Option_Descriptor* Options::Find(const std::string& name, int* index) const
{
    auto it = m_index.find(name);
    if (it == m_index.end())
        return nullptr;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(m_handle, it->second);
    // An inactive option fails every getter and setter until the backend activates it and the map
    // is looked up again.
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap))
        return nullptr;
    if (index)
        *index = it->second;
    return d;
}

bool Options::Settable(const std::string& name) const
{
    const SANE_Option_Descriptor* d = Find(name);
    return d && SANE_OPTION_IS_SETTABLE(d->cap);
}

NumberConstraint Options::Constraint(const std::string& name) const
{
    NumberConstraint c;
    const SANE_Option_Descriptor* d = Find(name);
    if (!d || !IsNumber(d))
        return c;
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        const SANE_Range* r = d->constraint.range;
        c.min = FromWord(d, r->min);
        c.max = FromWord(d, r->max);
        // A negative step is read as no step; with min above max the constraint keeps its default
        // kind and the value is not clamped.
        c.quant = std::max(0.0, FromWord(d, r->quant));
        if (c.min <= c.max)
            c.kind = NumberConstraint::Range;
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
        const SANE_Word* w = d->constraint.word_list;
        // word_list[0] is the entry count, capped at 1024; the sorted, deduplicated values let
        // SetNumber's nearest pick favour the lower of two equally near values.
        const int n = std::clamp<SANE_Word>(w[0], 0, 1024);
        for (int i = 1; i <= n; ++i)
            c.values.push_back(FromWord(d, w[i]));
        std::sort(c.values.begin(), c.values.end());
        c.values.erase(std::unique(c.values.begin(), c.values.end()), c.values.end());
        if (!c.values.empty())
            c.kind = NumberConstraint::List;
    }
    return c;
}

std::vector<std::string> Options::StringList(const std::string& name) const
{
    std::vector<std::string> out;
    const SANE_Option_Descriptor* d = Find(name);
    if (!d || d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST ||
        !d->constraint.string_list)
        return out;
    // The list ends at a null pointer; at most 1024 entries are read, each capped at 1024 bytes.
    for (int i = 0; i < 1024 && d->constraint.string_list[i]; ++i)
        out.emplace_back(d->constraint.string_list[i], strnlen(d->constraint.string_list[i], 1024));
    return out;
}

SANE_Status Options::Control(int index, SANE_Action action, void* value)
{
    SANE_Int info = 0;
    // Reloading matters because the backend may add, remove or renumber options, which would leave
    // the cached indices pointing at the wrong option.
    const SANE_Status st = sane_control_option(m_handle, index, action, value, &info);
    if (st == SANE_STATUS_GOOD && (info & SANE_INFO_RELOAD_OPTIONS))
        Reload();
    return st;
}

bool Options::GetNumber(const std::string& name, double& value) const
{
    int index = 0;
    const SANE_Option_Descriptor* d = Find(name, &index);
    if (!d || !IsNumber(d))
        return false;
    // Arrays are read whole; the first element counts.
    std::vector<SANE_Word> words(static_cast<size_t>(std::max<SANE_Int>(d->size, sizeof(SANE_Word))) / sizeof(SANE_Word) + 1);
    if (sane_control_option(m_handle, index, SANE_ACTION_GET_VALUE, words.data(), nullptr) != SANE_STATUS_GOOD)
        return false;
    value = FromWord(d, words[0]);
    return std::isfinite(value);
}

SANE_Status Options::SetNumber(const std::string& name, double value, double* actual)
{
    int index = 0;
    const SANE_Option_Descriptor* d = Find(name, &index);
    if (!d || !IsNumber(d) || !SANE_OPTION_IS_SETTABLE(d->cap))
        return SANE_STATUS_UNSUPPORTED;
    if (d->size != static_cast<SANE_Int>(sizeof(SANE_Word)))
        return SANE_STATUS_UNSUPPORTED;  // arrays are not set from one number
    const NumberConstraint c = Constraint(name);
    if (c.kind == NumberConstraint::Range) {
        value = std::clamp(value, c.min, c.max);
        // Snaps to the step counted from min: with range 50..1200, step 25 and value 333,
        // round(283 / 25) = 11 gives 325; std::min stops a rounding up from passing max.
        if (c.quant > 0)
            value = std::min(c.max, c.min + std::round((value - c.min) / c.quant) * c.quant);
    } else if (c.kind == NumberConstraint::List) {
        // Picks the nearest value; on a tie the strict comparison keeps the earlier, smaller one,
        // so 150 between 100 and 200 becomes 100.
        double best = c.values.front();
        for (double v : c.values)
            if (std::fabs(v - value) < std::fabs(best - value))
                best = v;
        value = best;
    }
    SANE_Word word = ToWord(d, value);
    const SANE_Status st = Control(index, SANE_ACTION_SET_VALUE, &word);
    if (st != SANE_STATUS_GOOD)
        return st;
    // The snapped value stands unless reading the option back succeeds.
    if (actual) {
        *actual = value;
        GetNumber(name, *actual);  // the backend may have rounded it
    }
    return SANE_STATUS_GOOD;
}

SANE_Status Options::SetString(const std::string& name, const std::string& value)
{
    int index = 0;
    const SANE_Option_Descriptor* d = Find(name, &index);
    if (!d || d->type != SANE_TYPE_STRING || !SANE_OPTION_IS_SETTABLE(d->cap) || d->size <= 0)
        return SANE_STATUS_UNSUPPORTED;
    std::string chosen = value;
    const std::vector<std::string> list = StringList(name);
    if (!list.empty()) {
        // Matches without regard to case but sends the backend's own spelling.
        auto it = std::find_if(list.begin(), list.end(), [&](const std::string& s) { return Lower(s) == Lower(value); });
        if (it == list.end())
            return SANE_STATUS_INVAL;
        chosen = *it;
    }
    // The size includes the terminating NUL, so a size of 8 takes at most 7 characters.
    if (chosen.size() + 1 > static_cast<size_t>(d->size))
        return SANE_STATUS_INVAL;
    // The buffer is zero-filled and longer than the text, so the copy stays terminated.
    std::vector<char> buffer(static_cast<size_t>(d->size) + 1, '\0');
    std::memcpy(buffer.data(), chosen.c_str(), chosen.size());
    return Control(index, SANE_ACTION_SET_VALUE, buffer.data());
}

SANE_Status Options::SetBool(const std::string& name, bool value)
{
    int index = 0;
    const SANE_Option_Descriptor* d = Find(name, &index);
    if (!d || d->type != SANE_TYPE_BOOL || !SANE_OPTION_IS_SETTABLE(d->cap))
        return SANE_STATUS_UNSUPPORTED;
    SANE_Bool b = value ? SANE_TRUE : SANE_FALSE;
    return Control(index, SANE_ACTION_SET_VALUE, &b);
}

SANE_Status Options::Press(const std::string& name)
{
    int index = 0;
    const SANE_Option_Descriptor* d = Find(name, &index);
    if (!d || d->type != SANE_TYPE_BUTTON || !SANE_OPTION_IS_SETTABLE(d->cap))
        return SANE_STATUS_UNSUPPORTED;
    SANE_Word unused = 0;  // a button takes no value; some backends still read one
    return Control(index, SANE_ACTION_SET_VALUE, &unused);
}

SANE_Status Options::SetFromText(const std::string& name, const std::string& text)
{
    const SANE_Option_Descriptor* d = Find(name);
    if (!d)
        return SANE_STATUS_UNSUPPORTED;
    switch (d->type) {
    case SANE_TYPE_BOOL: {
        const std::string t = Lower(text);
        if (t == "yes" || t == "1" || t == "true" || t == "on")
            return SetBool(name, true);
        if (t == "no" || t == "0" || t == "false" || t == "off")
            return SetBool(name, false);
        return SANE_STATUS_INVAL;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // The whole text must be a finite number: empty text, trailing characters and out-of-range
        // values (errno set) are rejected; SetNumber then clamps, snaps and, for integers, rounds
        // it.
        if (text.empty() || !end || *end != '\0' || errno != 0 || !std::isfinite(v))
            return SANE_STATUS_INVAL;
        return SetNumber(name, v);
    }
    case SANE_TYPE_STRING:
        return SetString(name, text);
    default:
        return SANE_STATUS_UNSUPPORTED;
    }
}

}  // namespace qsane
