#pragma once

#include "support/app_paths.h"

#include <filesystem>
#include <string>

namespace lumaro {

// A replacing write into a host's folder goes through a temporary ".lumaro-….part" file beside
// its target. A failed write removes it; a program ended midway cannot, so while the write runs
// a note in the data folder names that folder, and the next start removes what was left there.
class UnfinishedWrite {
  public:
    // Notes the folder of `target_path`; without a data folder nothing is noted.
    UnfinishedWrite(const AppPaths& paths, const std::string& target_path);
    // The write is over, done or failed: the note goes.
    ~UnfinishedWrite();
    UnfinishedWrite(const UnfinishedWrite&) = delete;
    UnfinishedWrite& operator=(const UnfinishedWrite&) = delete;

  private:
    std::filesystem::path note_;
};

// Removes the temporary files that writes cut short by an earlier end of the program left in
// the noted folders (only names of the form ".lumaro-{16 hex digits}.part"), then the notes.
void sweep_unfinished_writes(const AppPaths& paths);

} // namespace lumaro
