// The product's design values and tables, as the compiler reads them from the product's headers,
// written as JSON for the tests (tests/design.py reads the file the build makes with it). Built
// for the machine that runs the tests, whatever the build's target.
#include "cli/ExitStatus.h"
#include "identifier/AdapterInfoWalk.h"
#include "identifier/MachineFacts.h"
#include "records/Warnings.h"
#include "tests/support/JsonQuote.h"
#include "ui/FormDesign.h"

#include <cstdio>
#include <string>

using namespace tarnik;

namespace {

std::string Quoted(const char* text)
{
    return JsonQuoted(text);
}

class Object {
public:
    explicit Object(std::string& out) : out_(out) { out_ += "{"; }
    ~Object() { out_ += "}"; }
    void Key(const char* name)
    {
        out_ += (first_ ? "" : ", ") + Quoted(name) + ": ";
        first_ = false;
    }
    void Add(const char* name, const char* text)
    {
        Key(name);
        out_ += Quoted(text);
    }
    void Add(const char* name, int value)
    {
        Key(name);
        out_ += std::to_string(value);
    }

private:
    std::string& out_;
    bool first_ = true;
};

} // namespace

int main()
{
    std::string out;
    {
        Object all(out);
        all.Key("constants");
        {
            Object c(out);
            using namespace FormDesign;
            c.Add("Caption", Caption);
            c.Add("ClientWidth", ClientWidth);
            c.Add("ClientHeight", ClientHeight);
            c.Add("FormFont", FormFont);
            c.Add("FormFontHeight", FormFontHeight);
            c.Add("EditLeft", EditLeft);
            c.Add("EditTop", EditTop);
            c.Add("EditWidth", EditWidth);
            c.Add("EditHeight", EditHeight);
            c.Add("EditFont", EditFont);
            c.Add("EditFontHeight", EditFontHeight);
            c.Add("EditFrameBorders", EditFrameBorders);
            c.Add("Placeholder", Placeholder);
            c.Add("LabelLeft", LabelLeft);
            c.Add("LabelTop", LabelTop);
            c.Add("LabelWidth", LabelWidth);
            c.Add("LabelHeight", LabelHeight);
            c.Add("LabelText", LabelText);
            c.Add("FieldName", FieldName);
            c.Add("NoHWID", NoHWID);
            c.Add("StyleName", StyleName);
            c.Add("UnexpectedFailure", UnexpectedFailure);
            c.Add("NoAdapterMessage", NoAdapterMessage);
            c.Add("AdaptersNotSupportedMessage", AdaptersNotSupportedMessage);
        }
        // The four facts in the order the HWID joins them: key in --json, label in --explain.
        all.Key("FACT_LABELS");
        {
            Object facts(out);
            for (const FactSlice& slice : HWIDSlices)
                facts.Add(slice.Key, slice.Label);
        }
        // The console tool's exit statuses by name.
        all.Key("EXIT_STATUSES");
        {
            Object statuses(out);
            for (const Exit::Meaning& meaning : Exit::Meanings)
                statuses.Add(meaning.Name, static_cast<int>(meaning.Code));
        }
        // The address blocks that mark a hypervisor's virtual adapter: first three bytes, vendor.
        all.Key("HYPERVISOR_BLOCKS");
        {
            Object blocks(out);
            for (const VendorBlock& block : HypervisorBlocks)
                blocks.Add(block.Prefix, block.Vendor);
        }
    }
    out += "\n";
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
