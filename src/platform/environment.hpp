#pragma once

// This user's folders as the environment names them.

#include <filesystem>

namespace platform {

// This user's folders as the environment names them. Read once, by the
// program's entry, which hands them on to everything else.

// The temporary folder: TMPDIR (or TMP, TEMP, TEMPDIR, as the standard
// library's own lookup goes), else "/tmp". Not checked here: its user checks it.
std::filesystem::path temporary_folder_from_environment();

// HOME; empty when it is not set.
std::filesystem::path home_folder_from_environment();

}  // namespace platform
