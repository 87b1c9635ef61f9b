// The HWID a window shows, or the failure that kept it from being computed. Without a HWID the
// field shows a placeholder of hexadecimal digits, which must never reach the clipboard: pasted
// into a licence form it would pass for an identifier.
#pragma once

#include <string>

namespace tarnik {

class ShownHWID {
public:
    // GetHWID(); its failure is remembered and thrown on.
    std::string Compute();

    // Throws the remembered failure again while no HWID has been computed.
    void Require() const;

    // The field's description for assistive technology: the caption while the field shows a HWID;
    // otherwise that there is none, with the failure that kept it away.
    std::string FieldDescription() const;

private:
    std::string Failure = "No HWID has been computed.";
    bool Computed = false;
};

} // namespace tarnik
