// winlayer_rc: reads an .ico file for an ICON statement. The whole file is embedded; the icon
// directory gives the size and colour count of the first image, and every image it lists
// must lie inside the file.
#include "rc.h"

namespace winlayer::rc {

namespace {

unsigned Word(const std::vector<unsigned char>& data, size_t at) {
    return data[at] | (data[at + 1] << 8);
}

uint32_t Dword(const std::vector<unsigned char>& data, size_t at) {
    return Word(data, at) | (static_cast<uint32_t>(Word(data, at + 2)) << 16);
}

constexpr size_t kDirectorySize = 6;  // reserved, type, count
constexpr size_t kEntrySize = 16;  // width, height, colours, reserved, planes, bits, size, offset

}  // namespace

void LoadIconFile(const std::string& path, const std::string& script, int line,
                  IconResource& icon) {
    std::string bytes;
    if (!ReadRegularFile(path, bytes)) {
        throw CompileError(script, line, "cannot open icon file '" + icon.file + "'");
    }
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    auto refuse = [&](const std::string& why) {
        throw CompileError(script, line, "'" + icon.file + "' is not an icon file: " + why);
    };
    if (data.size() < kDirectorySize || Word(data, 0) != 0 || Word(data, 2) != 1) {
        refuse("no icon directory");
    }
    unsigned count = Word(data, 4);
    if (count == 0) {
        refuse("it holds no image");
    }
    if (data.size() < kDirectorySize + count * kEntrySize) {
        refuse("the directory is cut short");
    }
    for (unsigned i = 0; i < count; ++i) {
        size_t entry = kDirectorySize + i * kEntrySize;
        uint32_t size = Dword(data, entry + 8);
        uint32_t offset = Dword(data, entry + 12);
        if (size == 0 || offset > data.size() || size > data.size() - offset) {
            refuse("image " + std::to_string(i + 1) + " lies outside the file");
        }
    }
    const size_t first = kDirectorySize;
    // In the directory 0 stands for 256 pixels, and a colour count of 0 for 256 or more.
    icon.width = data[first] == 0 ? 256 : data[first];
    icon.height = data[first + 1] == 0 ? 256 : data[first + 1];
    icon.colors = data[first + 2];
    unsigned bitsPerPixel = Word(data, first + 6);
    if (icon.colors == 0 && bitsPerPixel > 0 && bitsPerPixel < 8) {
        icon.colors = 1 << bitsPerPixel;  // some writers leave the count out
    }
    icon.data = std::move(data);
}

}  // namespace winlayer::rc
