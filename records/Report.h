// What the console tool prints: the facts and fragments, the warnings, the comparison with a
// record; as text for people and as JSON for scripts.
#pragma once

#include "identifier/MachineFacts.h"
#include "records/Changes.h"
#include "records/Warnings.h"

#include <exception>
#include <string>
#include <vector>

namespace tarnik {

// --explain: the facts, the fragments, the HWID, then a "Watch out" block when there are warnings.
std::string Explain(const MachineFacts& facts, const HWIDComposition& c, const std::vector<Warning>& warnings);
// The facts `progress` says were gathered, in query order.
std::string ExplainFacts(const MachineFacts& facts, const Gathering& progress);
// --explain on a failure: the facts gathered before it, then `message` (lines ended as the
// console shows them).
std::string ExplainFailure(const MachineFacts& facts, const Gathering& progress, const std::string& message);
// --against, as text and as JSON.
std::string ComparisonText(const Record& record, const Comparison& comparison);
std::string ComparisonJson(const Record& record, const Comparison& comparison);
// --compare OLD NEW: the same, the new record in the place of this machine.
std::string ComparisonText(const Record& old, const Record& now, const Comparison& comparison);
std::string ComparisonJson(const Record& old, const Record& now, const Comparison& comparison);

// What part of the fact the HWID takes, in words: "bytes 3 to 6 of the computer name".
std::string SliceDescription(Fact fact);

} // namespace tarnik
