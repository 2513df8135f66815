#ifndef QAV_CONFIG_EXISTING_CONFIG_H_
#define QAV_CONFIG_EXISTING_CONFIG_H_

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/file_system.h"

namespace qav {

/// The places a QAV.CFG is looked for, in order: "QAV.CFG" in the current directory, then one
/// per entry of `path_value` split on ";" (a ";" at the very end adds no entry), each the entry
/// with "\" added unless it ends in ":" or "\", then "QAV.CFG". A Linux PATH (no ";", every
/// entry starting with "/") is split on ":" instead, each entry with "/" added unless it ends in
/// one; its empty entries, the current directory, add nothing.
std::vector<std::string> ConfigCandidates(std::string_view path_value);

/// The first candidate that names an existing file (not a directory); empty when none does.
std::string FindExistingConfig(FileSystem& files, std::string_view path_value);

/// The QAV.CFG found in the current directory or along the PATH of the environment, named in
/// full as the sysop is shown it (FullFormOfFoundName); empty when there is none.
std::string FullNameOfExistingConfig(FileSystem& files);

/// Looks for a QAV.CFG in the current directory and along PATH. True when none is found, or when
/// one is found, named in full, and the sysop answers Y to making a new one; false for N. Any
/// other key looks again and asks again. From an answer file the question takes the first line,
/// which must be Y, N, Yes or No in any case: any other ends the run with RunRefused (65), and
/// answers that end there with 255. When none is found at the first look, an answer file whose
/// first line is a lone Y, y, N or n has that line passed over.
bool WantsNewConfig(Console& console, FileSystem& files);

}  // namespace qav

#endif  // QAV_CONFIG_EXISTING_CONFIG_H_
