#pragma once

// The input files of a campaign folder, as the front ends take them.

#include <string>
#include <vector>

namespace klio {

// Every entry of the folder whose name ends in ".json" (compared without
// regard to letter case), except one named exactly
// "suggestedSampleLocations.json" and folders: links that lead nowhere, FIFOs
// and devices are listed, and the reader reports them as files it cannot
// open; full paths in the folder order of the file names (lessInFolderOrder:
// letter case ignored, ties by bytes), so that runs are repeatable and a file
// renamed to other letter case keeps its place among the others. Throws klio::Error "The selected folder
// cannot be opened!" when the folder does not exist or cannot be listed.
std::vector<std::string> listInputFiles(const std::string& folder);

}  // namespace klio
