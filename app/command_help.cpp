/*
 * Builds the help texts of the programs and of quorin-cli's verbs from the tables kPrograms and
 * kVerbs, and lists verb names and option names for other callers. Entries are found by exact name
 * with a linear search. Each help text is a usage block, where Lines puts a prefix before every
 * usage line, then the summary, optional details, and an options block whose columns Padded
 * aligns. An unknown program or verb gives an empty string or an empty list, not an error.
 */
#include "app/command_help.h"

#include <algorithm>
#include <cstring>

#include "quorin_commandline.h"

namespace qc = quorin_commandline;

namespace {

const qc::Entry* FindEntry(const qc::Entry* begin, const qc::Entry* end, const std::string& name)
{
    // The first entry with an equal name wins, so a later entry with the same name is never found.
    for (const qc::Entry* e = begin; e != end; ++e)
        if (name == e->name)
            return e;
    return nullptr;
}

const qc::Entry* FindVerb(const std::string& verb)
{
    return FindEntry(std::begin(qc::kVerbs), std::end(qc::kVerbs), verb);
}

// "prefix" + each line of `text`.
std::string Lines(const char* prefix, const std::string& text)
{
    std::string out;
    size_t start = 0;
    // The `<=` still yields one line for empty text, so Lines("usage: x ", "") gives "usage: x\n".
    // A text ending in '\n' likewise gives a last line that holds only the prefix.
    while (start <= text.size()) {
        const size_t nl = text.find('\n', start);
        const std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        out += prefix + line;
        // Trailing spaces are trimmed after the prefix is joined, so an empty line also loses the
        // prefix's own trailing space.
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        out += "\n";
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return out;
}

std::string Padded(const std::string& left, size_t width)
{
    // Pads to `width` but always keeps a two-space gap: "  scan" with width 10 gets 4 spaces; with
    // width 7 it gets "  scan  ".
    return left.size() + 2 > width ? left + "  " : left + std::string(width - left.size(), ' ');
}

std::string OptionLines(const qc::Entry& e)
{
    size_t width = 0;
    for (int i = 0; i < e.optionCount; ++i)
        width = std::max(width, std::strlen(e.options[i].name) + std::strlen(e.options[i].arg) + 5);
    // Capped at 30 so one long option does not push every text right; longer left parts get just
    // the two-space gap from Padded.
    width = std::min<size_t>(width, 30);
    std::string out;
    for (int i = 0; i < e.optionCount; ++i) {
        const qc::Option& o = e.options[i];
        std::string left = std::string("  ") + o.name + (*o.arg ? std::string(" ") + o.arg : std::string());
        out += Padded(left, width) + o.text + "\n";
    }
    return out;
}

std::string Capitalised(const char* text)
{
    std::string s = text;
    // Only an ASCII lowercase first letter is raised; anything else is left as it is.
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

std::string VerbList(const std::string& prefix)
{
    size_t width = 0;
    for (const qc::Entry& v : qc::kVerbs)
        if (prefix.empty() || std::strncmp(v.name, (prefix + " ").c_str(), prefix.size() + 1) == 0)
            width = std::max(width, std::strlen(v.name) + 4);
    std::string out;
    for (const qc::Entry& v : qc::kVerbs)
        if (prefix.empty() || std::strncmp(v.name, (prefix + " ").c_str(), prefix.size() + 1) == 0)
            out += Padded(std::string("  ") + v.name, width) + v.summary + "\n";
    return out;
}

}  // namespace

std::string ProgramHelpText(const std::string& program)
{
    const qc::Entry* p = FindEntry(std::begin(qc::kPrograms), std::end(qc::kPrograms), program);
    if (!p)
        return std::string();
    std::string out = Lines(("usage: " + program + " ").c_str(), p->usage);
    out += "\n" + program + ": " + p->summary + "\n";
    if (p->optionCount)
        out += "\noptions:\n" + OptionLines(*p);
    // Only quorin-cli gets the full verb list and the pointer to per-verb help.
    if (program == "quorin-cli")
        out += "\nverbs:\n" + VerbList(std::string()) +
               "\n'quorin-cli VERB --help' or 'quorin-cli help VERB' lists a verb's options; man quorin-cli tells more.\n";
    return out;
}

std::string VerbHelpText(const std::string& verb)
{
    const qc::Entry* v = FindVerb(verb);
    if (!v)
        return std::string();
    std::string out = Lines(("usage: quorin-cli " + verb + " ").c_str(), v->usage);
    out += "\n" + Capitalised(v->summary) + ".\n";
    // An empty details text adds nothing, not even a blank line.
    if (*v->text)
        out += Lines("", v->text);
    if (v->optionCount)
        out += "\noptions:\n" + OptionLines(*v);
    return out;
}

std::string VerbGroupHelpText(const std::string& prefix)
{
    const std::string list = VerbList(prefix);
    // An empty prefix would match every verb, so it is refused here, as is a prefix that matches
    // none.
    if (prefix.empty() || list.empty())
        return std::string();
    return "usage: quorin-cli " + prefix + " VERB [--option VALUE ...]\n\nverbs:\n" + list;
}

std::vector<std::string> DocumentedVerbs()
{
    std::vector<std::string> out;
    for (const qc::Entry& v : qc::kVerbs)
        out.push_back(v.name);
    return out;
}

std::vector<std::string> DocumentedVerbOptions(const std::string& verb)
{
    std::vector<std::string> out;
    if (const qc::Entry* v = FindVerb(verb))
        for (int i = 0; i < v->optionCount; ++i)
            out.push_back(v->options[i].name + 2);
    return out;
}
