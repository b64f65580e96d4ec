// The names the run has to do with in the staging folder.
#pragma once

// The root of drive C:, where the distribution set is gathered and installed.
inline constexpr char staging_folder[] = "C:\\";
