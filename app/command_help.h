// The help texts of quorin and quorin-cli, from the tables scripts/gen_cli_docs.py makes out of
// docs/commandline.txt (the source of the man pages and the bash completion as well).
#pragma once

#include <string>
#include <vector>

// "usage: ..." lines, the program's options and, for quorin-cli, every verb with its summary.
std::string ProgramHelpText(const std::string& program);
// One verb's usage, summary, details and options, one line each; empty for an unknown verb.
std::string VerbHelpText(const std::string& verb);
// The verbs that start with `prefix` + " " ("op", "device") with their summaries; empty when none.
std::string VerbGroupHelpText(const std::string& prefix);
// Every verb the help describes, in the order of the source.
std::vector<std::string> DocumentedVerbs();
// The options the help lists for a verb, without the leading "--".
std::vector<std::string> DocumentedVerbOptions(const std::string& verb);
