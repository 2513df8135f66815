/*
 * Looks up an ad file's kept old file, turning any failed examination into nullopt.
 */
#include "night/kept_files.h"

#include "data/qav_directory.h"

namespace qav {

std::optional<FileFacts> LookAtKeptOld(FileSystem& files, std::string_view name) {
  FileFacts facts;
  if (!files.Examine(KeptOldName(name), &facts).ok()) return std::nullopt;
  return facts;
}

}  // namespace qav
