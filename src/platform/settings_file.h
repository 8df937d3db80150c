// Opening the settings file, on every build.
#pragma once

#include <cstdio>

// Opens the file at pszPath for reading in binary mode, when it is a regular
// file. Null when it is missing or cannot be read, and for anything that is
// not a regular file (a folder, a FIFO, a device), which is never waited on.
FILE* OpenRegularFileForReading(const char* pszPath);
