// The standard streams of a console program, on every build.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tobrin {

// Makes standard input and output carry bytes as they are: on Windows they
// are switched to binary mode (no CR LF translation, no Ctrl-Z as the end);
// elsewhere a write to a closed pipe fails with EPIPE instead of ending the
// program, and on Linux the pipes they are are made 1 MiB large where the
// system allows it.
void PrepareStandardStreams();

// Reads up to cb bytes of pFile into pBuffer, as many as have arrived, waiting
// only when none have: the count, 0 at the end, -1 on a read error (errno
// says which). Reads past the stream's own buffer, which must be unused.
long ReadAvailable(FILE* pFile, void* pBuffer, std::size_t cb);

// Whether text on this system ends its lines with CR LF (Windows) rather
// than LF.
bool LinesEndWithCrLf();

} // namespace tobrin
