/*
 * Turns a set of options into an ffmpeg command line, runs it and hands back the path of the file
 * it wrote. The make functions for elementary streams pass their input arguments and codec
 * arguments to encode, which joins them, adds the output path and calls runFfmpeg; makeContainer
 * calls runFfmpeg directly on a file made earlier. File names are fixed and ffmpeg runs with -y,
 * so a second call with the same folder overwrites the first result. Calls block until ffmpeg has
 * ended.
 */
#include "TestContent.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// POSIX leaves this declaration to the program; passing it on gives ffmpeg the caller's
// environment.
extern char** environ;

namespace xlsim {

namespace {

const char* const kMissing =
    "ffmpeg is not installed; it makes the test content (Debian's package ffmpeg, which scripts/deps.sh installs)";

std::string videoSource(const VideoOptions& options) {
    // testsrc2 moves everywhere, so that a set bit rate is spent on real pictures rather than on filler.
    return std::string(options.kilobitsPerSecond ? "testsrc2" : "testsrc") + "=size=" + std::to_string(options.width) +
           "x" + std::to_string(options.height) + ":rate=" + std::to_string(options.framesPerSecond) +
           ":duration=" + std::to_string(options.seconds);
}

// With keyInterval 25 and 25 frames per second, a key frame comes once a second: frames 0, 25 and
// so on.
std::vector<std::string> videoArguments(const VideoOptions& options) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", videoSource(options)};
    if (options.kilobitsPerSecond) {
        const std::string rate = std::to_string(options.kilobitsPerSecond) + "k";
        // A buffer as large as one second of the rate keeps the encoder close to it; 2000 gives
        // "2000k" three times.
        args.insert(args.end(), {"-vf", "noise=alls=12:allf=t", "-b:v", rate, "-maxrate", rate, "-bufsize", rate});
    }
    const std::string gop = std::to_string(options.keyInterval);
    args.insert(args.end(), {"-bf", "0", "-g", gop, "-keyint_min", gop});
    return args;
}

// The order matters: ffmpeg applies options to the next file named, so the codec arguments must
// stand after the input and before the output path, which comes last.
std::filesystem::path encode(const std::filesystem::path& folder, const std::string& name,
                             std::vector<std::string> args, const std::vector<std::string>& codec) {
    const auto path = folder / name;
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(path.string());
    runFfmpeg(args);
    return path;
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xenolink-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so pattern needs a writable buffer and
    // holds the real path afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void runFfmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of `all`, which must stay unchanged until the spawn;
    // the null pointer ends the list.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Messages go to a file, not a pipe, so ffmpeg cannot block on a full pipe while this function
    // only waits for it.
    std::string logName = (std::filesystem::temp_directory_path() / "xenolink-ffmpeg-XXXXXX").string();
    const int log = ::mkstemp(logName.data());
    if (log < 0)
        throw std::runtime_error("cannot make a file for ffmpeg's messages");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(log);

    int status = 0;
    // A signal may interrupt the wait, which is then taken up again; without a child there is
    // nothing to wait for.
    if (spawned == 0)
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    std::string messages;
    if (const auto size = std::filesystem::file_size(logName); size > 0) {
        const auto bytes = readFile(logName);
        // Keeps the end of a long log: of 5000 bytes, the last 2000.
        messages.assign(bytes.end() - static_cast<long>(std::min<std::size_t>(bytes.size(), 2000)), bytes.end());
    }
    // The log goes before the checks below, so that their exceptions don't leave it behind.
    std::filesystem::remove(logName);
    // posix_spawnp returns its error number instead of setting errno.
    if (spawned == ENOENT)
        throw std::runtime_error(kMissing);
    if (spawned != 0)
        throw std::runtime_error("cannot run ffmpeg: " + std::string(std::strerror(spawned)));
    // A child ended by a signal counts as failed too, as WIFEXITED is false for it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        // Skips the program name and the five fixed options put in front above; the two must
        // change together.
        for (std::size_t i = 6; i < all.size(); ++i)
            line += " " + all[i];
        throw std::runtime_error("ffmpeg failed:" + line + "\n" + messages);
    }
}

std::filesystem::path makeH264(const std::filesystem::path& folder, const VideoOptions& options) {
    // A scene-cut threshold of 0 stops x264 from adding key frames between the regular ones.
    std::vector<std::string> output = {"-c:v",     "libx264", "-preset",       "veryfast",
                                       "-pix_fmt", "yuv420p", "-sc_threshold", "0"};
    if (options.slices > 1)
        output.insert(output.end(), {"-x264-params", "slices=" + std::to_string(options.slices)});
    output.insert(output.end(), {"-f", "h264"});
    return encode(folder, "video.h264", videoArguments(options), output);
}

std::filesystem::path makeMpeg4(const std::filesystem::path& folder, const VideoOptions& options) {
    return encode(folder, "video.m4v", videoArguments(options), {"-c:v", "mpeg4", "-q:v", "4", "-f", "m4v"});
}

std::filesystem::path makeMjpeg(const std::filesystem::path& folder, const VideoOptions& options) {
    return encode(folder, "video.mjpeg", videoArguments(options),
                  {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-huffman", "default", "-q:v", "4", "-f", "mjpeg"});
}

std::filesystem::path makeG711(const std::filesystem::path& folder, Codec law, double seconds) {
    // A wrong codec is the caller's mistake and throws std::invalid_argument before ffmpeg runs.
    if (law != Codec::pcma && law != Codec::pcmu)
        throw std::invalid_argument("G.711 is A-law or mu-law");
    const bool alaw = law == Codec::pcma;
    // One byte a sample: 2 seconds make 16000 bytes.
    return encode(folder, alaw ? "audio.alaw" : "audio.ulaw",
                  {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=" + std::to_string(seconds)},
                  {"-ac", "1", "-ar", "8000", "-c:a", alaw ? "pcm_alaw" : "pcm_mulaw", "-f", alaw ? "alaw" : "mulaw"});
}

std::filesystem::path makeContainer(const std::filesystem::path& elementary, Codec codec, int framesPerSecond) {
    auto path = elementary;
    if (codec == Codec::pcma || codec == Codec::pcmu) {
        // The result lies beside its source: audio.alaw becomes audio.wav.
        path.replace_extension(".wav");
        // Raw G.711 has no header, so format, rate and channel count must be given before -i.
        runFfmpeg({"-f", codec == Codec::pcma ? "alaw" : "mulaw", "-ar", "8000", "-ac", "1", "-i", elementary.string(),
                   "-c", "copy", path.string()});
    } else {
        path.replace_extension(".mkv");
        // Before -i, -r sets the input's frame rate, from which the time stamps come: at 25,
        // frames lie 40 ms apart.
        runFfmpeg({"-r", std::to_string(framesPerSecond), "-i", elementary.string(), "-c", "copy", path.string()});
    }
    return path;
}

}  // namespace xlsim
