// Limits the escapers share with the version banner.
#pragma once

// Room for the version banner in units, terminator included: the title, a
// home page address of up to 300 characters, the build stamp and the two line
// breaks fit with room to spare.
#define VERSION_BANNER_CCH 512
