// Test content made at run time with FFmpeg from its test pictures and tones, so that no media file ships with
// the sources. Every function throws std::runtime_error with a plain reason when FFmpeg is missing or fails.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "MediaContent.h"

namespace xlsim {

// A folder of its own under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct VideoOptions {
    int width = 320;
    int height = 240;
    int framesPerSecond = 25;
    double seconds = 2;
    int keyInterval = 25;       // frames from one key frame to the next
    int kilobitsPerSecond = 0;  // 0 lets the encoder choose; a rate also gives it noise to spend the bits on
    int slices = 1;             // H.264: slices per picture, each a NAL unit of its own
};

// Runs `ffmpeg` with these arguments, quietly; its messages end up in the exception when it fails.
void runFfmpeg(const std::vector<std::string>& arguments);

// Each writes one file into `folder` and answers its path. The video has no B frames, so that its units leave in
// presentation order, as cameras send them.
std::filesystem::path makeH264(const std::filesystem::path& folder, const VideoOptions& options = {});
std::filesystem::path makeMpeg4(const std::filesystem::path& folder, const VideoOptions& options = {});
// Baseline JPEG pictures, 4:2:0, with the standard Huffman tables that RFC 2435 assumes.
std::filesystem::path makeMjpeg(const std::filesystem::path& folder, const VideoOptions& options = {});
// A tone as raw G.711 at 8000 Hz, A-law or mu-law.
std::filesystem::path makeG711(const std::filesystem::path& folder, Codec law, double seconds = 2);

// The same elementary stream in a file that carries time stamps, for servers that need them: Matroska for video,
// WAV for G.711. The bytes of each frame stay as they are.
std::filesystem::path makeContainer(const std::filesystem::path& elementary, Codec codec, int framesPerSecond = 25);

}  // namespace xlsim
