/*
 * Computes the HWID and keeps the outcome, so that Require and FieldDescription, called later, can
 * tell success from failure and repeat the reason.
 */
#include "ui/ShownHWID.h"

#include "identifier/Errors.h"
#include "identifier/HWIDInformation.h"
#include "ui/FormDesign.h"

#include <exception>

namespace tarnik {

std::string ShownHWID::Compute()
{
    try {
        std::string hwid = GetHWID();
        // Reached only when GetHWID has not thrown, so after a failed first call Require still
        // throws.
        Computed = true;
        return hwid;
    } catch (const std::exception& failure) {
        Failure = failure.what();
        throw;
    }
}

void ShownHWID::Require() const
{
    if (!Computed)
        throw Exception(Failure);
}

std::string ShownHWID::FieldDescription() const
{
    if (Computed)
        return FormDesign::LabelText;
    return std::string(FormDesign::NoHWID) + ": " + Failure;
}

} // namespace tarnik
