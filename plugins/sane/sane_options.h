// A SANE device's options by name: reading descriptors, turning constraints into lists, and setting
// numbers, strings and switches whatever the option's type (integer or fixed) and unit.
#pragma once

#include <sane/sane.h>

#include <map>
#include <string>
#include <vector>

namespace qsane {

// A number's constraint as plain values (fixed-point already turned into doubles).
struct NumberConstraint {
    enum Kind { None, Range, List } kind = None;
    double min = 0, max = 0, quant = 0;
    std::vector<double> values;  // List, ascending
};

class Options {
public:
    explicit Options(SANE_Handle handle) : m_handle(handle) { Reload(); }

    // Reads the option names again (after SANE_INFO_RELOAD_OPTIONS).
    void Reload();
    // The descriptor of an active option, or null.
    const SANE_Option_Descriptor* Find(const std::string& name, int* index = nullptr) const;
    bool Has(const std::string& name) const { return Find(name) != nullptr; }
    bool Settable(const std::string& name) const;

    // A scalar number option's constraint; an empty range or list counts as none.
    NumberConstraint Constraint(const std::string& name) const;
    // The strings of a string-list option (empty when it has none).
    std::vector<std::string> StringList(const std::string& name) const;

    // A scalar number option's value (integer or fixed); false when it cannot be read.
    bool GetNumber(const std::string& name, double& value) const;
    // Sets a scalar number option to the value its constraint allows nearest to `value`, and
    // returns what the backend took in `actual`. Status of the backend on failure.
    SANE_Status SetNumber(const std::string& name, double value, double* actual = nullptr);
    SANE_Status SetString(const std::string& name, const std::string& value);
    SANE_Status SetBool(const std::string& name, bool value);
    // Presses a button option.
    SANE_Status Press(const std::string& name);
    // Sets an option from text as a user writes it: "yes"/"no" for switches, numbers, strings.
    SANE_Status SetFromText(const std::string& name, const std::string& text);

private:
    SANE_Status Control(int index, SANE_Action action, void* value);

    SANE_Handle m_handle;
    std::map<std::string, int> m_index;
};

// Case-insensitive comparison and search, for option values such as "Color" or "Gray".
std::string Lower(std::string s);
bool ContainsWord(const std::string& text, const char* part);

}  // namespace qsane
