// Finding and opening the settings file, on every build; the user's base
// folders on systems other than Windows.
#pragma once

#include <cstdio>
#include <string>

// Opens the file at pszPath for reading in binary mode, when it is a regular
// file. Null when it is missing or cannot be read, and for anything that is
// not a regular file (a folder, a FIFO, a device), which is never waited on.
FILE* OpenRegularFileForReading(const char* pszPath);

// The settings file of a run that names none: "tobrin.ini" in the current
// directory when something of that name is there. Otherwise, on systems other
// than Windows, tobrin/tobrin.ini in the user's configuration folder
// ($XDG_CONFIG_HOME when it is an absolute path, else ~/.config) when that is
// a regular file. Empty when there is neither.
std::string FindSettingsFile();

#if !defined(_WIN32)
// A folder of the user's base folders: $pszVariable (XDG_CONFIG_HOME,
// XDG_STATE_HOME) when it is an absolute path, else pszInHome (".config",
// ".local/state") in the user's home folder, which is $HOME when that is an
// absolute path, else the home folder of the user's account. A relative
// path counts as none. Empty when no home folder is known.
std::string XdgBaseFolder(const char* pszVariable, const char* pszInHome);
#endif
