// Writes the images of an icon file into a hicolor icon theme folder, as
// <folder>/<size>x<size>/apps/<name>.png, for the given sizes; fails when a
// size is missing from the icon.
//
//   extract_icon_images <icon.ico> <folder> <name> <size>...

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "file_bytes.hpp"
#include "icon_file.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    // At least one size must follow the icon path, folder and name.
    if (argc < 5) {
        std::cerr << "usage: extract_icon_images <icon.ico> <folder> <name> <size>...\n";
        return 1;
    }
    framework::Result<std::vector<std::uint8_t>> icon_file = tools::read_file_bytes(argv[1]);
    if (!icon_file) {
        std::cerr << "extract_icon_images: " << icon_file.error().text << '\n';
        return 1;
    }
    // The images' png spans point into icon_file, which must stay alive while they are used.
    framework::Result<std::vector<tools::IconImage>> images = tools::read_icon_images(*icon_file);
    if (!images) {
        std::cerr << "extract_icon_images: " << argv[1] << ": " << images.error().text << '\n';
        return 1;
    }
    const fs::path folder = argv[2];
    const std::string name = argv[3];
    for (int index = 4; index < argc; ++index) {
        const int size = std::stoi(argv[index]);
        // The first square image of that size in directory order is taken, so an icon holding two
        // of one size gives the earlier one.
        auto image = std::find_if(images->begin(), images->end(),
                                  [size](const tools::IconImage& candidate) { return candidate.width == size && candidate.height == size; });
        if (image == images->end()) {
            std::cerr << "extract_icon_images: no " << size << "-pixel image in " << argv[1] << '\n';
            // A missing size stops the tool, but targets already written for earlier sizes stay.
            return 1;
        }
        const std::string edge = std::to_string(size);
        // For size 48, folder "icons" and name "app" the target is icons/48x48/apps/app.png.
        const fs::path target = folder / (edge + "x" + edge) / "apps" / (name + ".png");
        // An unchanged target is left as it is, so running again touches nothing.
        if (auto written = tools::write_file_bytes_if_changed(target, image->png); !written) {
            std::cerr << "extract_icon_images: " << written.error().text << '\n';
            return 1;
        }
    }
    return 0;
}
