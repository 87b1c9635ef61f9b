// Writes the console tool's exit statuses as its man page lists them (scdoc), or with --json the
// tables that programs reading the tool go by (the Ansible collection's build takes them from
// tool-tables.json): the exit statuses by name and the facts' keys and labels, so that they are
// named only in ExitStatus.h and MachineFacts.h.
#include "cli/ExitStatus.h"
#include "identifier/MachineFacts.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    using namespace tarnik;
    std::string out;
    if (argc > 1 && std::strcmp(argv[1], "--json") == 0) {
        nlohmann::ordered_json tables;
        tables["exit_statuses"] = nlohmann::ordered_json::object();
        for (const Exit::Meaning& m : Exit::Meanings)
            tables["exit_statuses"][m.Name] = static_cast<int>(m.Code);
        tables["facts"] = nlohmann::ordered_json::array();
        for (const FactSlice& slice : HWIDSlices)
            tables["facts"].push_back({{"key", slice.Key}, {"label", slice.Label}});
        out = tables.dump(2) + "\n";
    } else {
        for (const Exit::Meaning& m : Exit::Meanings)
            out += (out.empty() ? "*" : "\n*") + std::to_string(static_cast<int>(m.Code)) + "*\n\t" + m.Text + "\n";
    }
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
