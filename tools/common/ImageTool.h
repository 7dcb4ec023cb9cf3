// The command line shared by the tools that draw images from code:
//
//   TOOL --out DIR     write every image under DIR
//   TOOL --check DIR   exit 1 unless the files there match what would be drawn
//   TOOL --list        print the file names
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/render/Bitmap.h"

namespace tools {

struct ImageFile {
    std::string path; // relative to DIR, with its extension
    std::function<engine::Bitmap()> draw;
};

int runImageTool(const char* tool, int argc, char** argv, const std::vector<ImageFile>& files);

} // namespace tools
