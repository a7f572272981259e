// live, find and play: a channel's live stream, the search for recordings, and the playback of one.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Device.h"
#include "Frames.h"
#include "Interrupt.h"
#include "Output.h"
#include "xenolink/IMediaFileFind.h"
#include "xenolink/IStreamSource.h"

namespace xlhost {

namespace {

using Quelto::Component::TComPtr;
using Quelto::Storage::IMediaFileFind;
using Quelto::Stream::CMediaFrame;
using Quelto::Stream::IStreamSource;
using SteadyClock = std::chrono::steady_clock;

constexpr int kDefaultSeconds = 10;
constexpr int kMaxSeconds = 24 * 3600;
constexpr int kMaxChannel = 1023;

// Counts what a stream delivers and writes its video, from the first key frame on, to a file that it opens only
// then: a run that fails before leaves what the path held as it was. "-" is standard output.
class Recorder {
public:
    // Refuses at once a path that could not be written, and changes nothing on the way.
    explicit Recorder(const std::optional<std::string>& path) : m_path(path.value_or("")) {
        if (m_path.empty())
            return;
        if (m_path == "-")
            m_standardOutput = standardOutputForData();
        else if (const std::string why = whyUnwritable(m_path); !why.empty())
            throw Failure("cannot write " + m_path + ": " + why);
    }

    IStreamSource::FrameProc proc() { return {&Recorder::onFrame, this}; }
    // The stream starts now: times and rates count from here.
    void begin() { m_start = SteadyClock::now(); }

    // The stream ended: the source delivered its empty frame.
    bool ended() const { return m_ended.load(); }
    uint64_t frames() const { return m_frames.load(); }
    // Pictures came, but none that a player can start from: every one waited for a key frame that never came.
    bool noKeyFrame() const { return m_keyFrames.load() == 0 && m_frames.load() > m_audioFrames.load(); }
    // Writing the video failed: the run ends, and finish says why.
    bool failed() const { return m_failed.load(); }

    std::string progress(const char* what) const {
        const double seconds = elapsed();
        char line[160];
        std::snprintf(line, sizeof line, "%s: %.0f s, %llu frames, %.1f KiB, %.0f kbit/s", what, seconds,
                      static_cast<unsigned long long>(m_frames.load()), m_bytes.load() / 1024.0, kbps(seconds));
        return line;
    }

    // Closes the file; throws when it could not be opened or what was written did not all reach it.
    void finish() {
        const std::lock_guard lock(m_mutex);
        const std::string where = m_standardOutput != nullptr ? "the video to standard output" : m_path;
        if (m_openFailed)
            throw Failure("cannot write " + where + ": " + std::strerror(m_error));
        if (m_out != nullptr && m_error == 0 && std::fflush(m_out) != 0)
            m_error = errno;
        if (m_file && std::fclose(m_file.release()) != 0 && m_error == 0)
            m_error = errno;
        m_out = nullptr;
        if (m_error != 0)
            throw Failure("writing " + where + " failed: " + std::strerror(m_error));
    }

    Json::Value summary() const {
        const double seconds = elapsed();
        Json::Value out;
        out["Seconds"] = std::round(seconds * 10) / 10;
        out["Frames"] = Json::UInt64(m_frames.load());
        out["KeyFrames"] = Json::UInt64(m_keyFrames.load());
        out["AudioFrames"] = Json::UInt64(m_audioFrames.load());
        out["Bytes"] = Json::UInt64(m_bytes.load());
        out["Kbps"] = std::round(kbps(seconds));
        out["Ended"] = ended();
        if (!m_path.empty())
            out["Out"] = m_path;
        return out;
    }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void onFrame(const CMediaFrame& frame) {
        if (!frame.valid()) {
            m_ended = true;
            return;
        }
        const auto payload = payloadOf(frame);
        ++m_frames;
        m_bytes += payload.size();
        const bool audio = frame.getType() == 'A';
        if (audio)
            ++m_audioFrames;
        if (frame.getType() == 'I')
            ++m_keyFrames;
        const std::lock_guard lock(m_mutex);
        if (m_path.empty() || m_failed || audio)
            return;
        // A player needs the parameter sets and a picture to start from, which the key frame carries.
        if (m_out == nullptr && (frame.getType() != 'I' || !open()))
            return;
        // A player reading standard output gets each picture as it comes, and its end (EPIPE) is seen at once.
        if (std::fwrite(payload.data(), 1, payload.size(), m_out) != payload.size() ||
            (m_standardOutput != nullptr && std::fflush(m_out) != 0)) {
            m_error = errno != 0 ? errno : EIO;
            m_failed = true;
        }
    }

    // Opens the output at the first key frame, under the lock.
    bool open() {
        if (m_standardOutput != nullptr) {
            m_out = m_standardOutput;
            return true;
        }
        m_file.reset(std::fopen(m_path.c_str(), "wb"));
        m_out = m_file.get();
        if (m_out == nullptr) {
            m_error = errno;
            m_openFailed = true;
            m_failed = true;
        }
        return m_out != nullptr;
    }

    double elapsed() const { return std::chrono::duration<double>(SteadyClock::now() - m_start).count(); }
    double kbps(double seconds) const { return seconds > 0 ? m_bytes.load() * 8 / 1000.0 / seconds : 0; }

    SteadyClock::time_point m_start = SteadyClock::now();
    std::atomic<uint64_t> m_frames{0}, m_keyFrames{0}, m_audioFrames{0}, m_bytes{0};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_failed{false};
    std::mutex m_mutex;
    const std::string m_path;
    std::FILE* m_standardOutput = nullptr;  // with "-"
    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::FILE* m_out = nullptr;  // where the video goes, once it has begun
    bool m_openFailed = false;
    int m_error = 0;  // why the output failed
};

enum class StreamKind { live, recording };

// The session description of a running stream, for the sources that give it; empty otherwise.
std::string descriptionOf(const TComPtr<IStreamSource>& source) {
    std::string sdp(64 * 1024, '\0');
    unsigned length = static_cast<unsigned>(sdp.size());
    if (!source->read(sdp.data(), length) || length > sdp.size())
        return {};
    sdp.resize(length);
    return sdp;
}

// The encoding of the first video track of `sdp` (RFC 4566, 5.14; RFC 3551, 6) when it is none that the
// library takes ("H265"); nothing when it is one, or the description names none.
std::optional<std::string> untakenVideo(const std::string& sdp) {
    std::istringstream lines(sdp);
    std::string payloadType;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (payloadType.empty() && line.rfind("m=video ", 0) == 0) {
            std::istringstream fields(line.substr(8));
            std::string port, profile;
            fields >> port >> profile >> payloadType;
        } else if (!payloadType.empty() && line.rfind("a=rtpmap:" + payloadType + " ", 0) == 0) {
            std::string name = line.substr(line.find(' ') + 1);
            name = name.substr(0, name.find('/'));
            for (const char* taken : {"H264", "MP4V-ES", "JPEG"})
                if (::strcasecmp(name.c_str(), taken) == 0)
                    return std::nullopt;
            return name;
        } else if (!payloadType.empty() && line.rfind("m=", 0) == 0) {
            break;
        }
    }
    return std::nullopt;  // no video, or a static payload type, of which the library takes JPEG alone
}

// Runs a started stream for `seconds` (0: until interrupted) or until it ends, showing its progress once a
// second, then stops it and prints what it delivered. A live stream that ends early has failed; a recording
// that ends has been played.
void runStream(const TComPtr<IStreamSource>& source, Recorder& recorder, int seconds, StreamKind kind,
               const std::string& what) {
    const char* label = kind == StreamKind::live ? "live" : "play";
    catchInterrupts();
    recorder.begin();
    if (!source->start(recorder.proc()))
        throw Failure(what + " could not be started");
    const auto end = SteadyClock::now() + std::chrono::seconds(seconds);
    auto nextReport = SteadyClock::now() + std::chrono::seconds(1);
    std::string sdp;  // kept while the session runs, to tell a codec that the library does not take
    while (!recorder.ended() && !recorder.failed() && !interrupted() && (seconds == 0 || SteadyClock::now() < end)) {
        pauseFor(std::chrono::milliseconds(50));
        if (sdp.empty() && recorder.frames() == 0)
            sdp = descriptionOf(source);
        if (SteadyClock::now() >= nextReport) {
            printProgress(recorder.progress(label), true);
            nextReport += std::chrono::seconds(1);
        }
    }
    const bool stopped = source->stop(recorder.proc());
    endProgress();
    recorder.finish();
    printResult(recorder.summary());
    if (!stopped)
        throw Failure(what + " did not stop");
    if (recorder.frames() == 0) {
        const StreamEnd told = lastStreamEnd();
        std::optional<std::string> codec = untakenVideo(sdp);
        if (!codec && !told.refusedCodec.empty())
            codec = told.refusedCodec;
        if (codec)
            throw Failure(what + " is " + *codec + " video, which the library does not take");
        if (told.transportRefused)
            throw Failure(what + ": the camera refused the transport asked for (RTSP 461; another --transport?)");
        if (recorder.ended()) {
            switch (told.rtspReason) {
                case 1:
                    throw Failure(what + ": the RTSP connection was refused");
                case 2:
                    throw Failure(what + ": the camera refused the RTSP login (the user name or password?)");
                case 3:
                    throw Failure(what + ": the camera refused the stream" +
                                  (told.rtspDetail.empty() ? std::string() : ": " + told.rtspDetail));
                case 4:
                    throw Failure(what + ": the camera closed the RTSP connection before the first frame");
                default:
                    break;
            }
        }
        throw Failure(recorder.ended() ? what + " ended before its first frame (connection or login refused?)"
                                       : what + " delivered no frame");
    }
    if (recorder.noKeyFrame())
        throw Failure(what + " delivered no key frame, so none of its pictures can be shown (" +
                      std::to_string(recorder.frames()) + " frames; a lossy network?)");
    if (recorder.ended() && kind == StreamKind::live)
        throw Failure(what + " was lost");
}

// A recording is played by its replay address, or, where the protocol gives none, by the file name that its
// search gave as "Title" (HIKVISION) or by its own times (GB/T 28181).
struct Recording {
    std::string url, title, start, end;
    Json::Value flags;  // what kind of recording, where the search tells ("Timing", "Event")
};

// The two times of a search, FROM no later than TO; both in the same form, so that their text compares as their
// times do.
std::pair<SearchTime, SearchTime> searchRange(const std::string& fromText, const std::string& toText) {
    SearchTime from = parseSearchTime(fromText), to = parseSearchTime(toText);
    if (from.withT > to.withT)
        throw UsageError("the range runs backwards: FROM " + from.withT + " lies after TO " + to.withT);
    return {std::move(from), std::move(to)};
}

// A time as the host's commands take it: 2014-05-21T10:15:00 for the 2014-05-21 10:15:00 of a search result.
std::string commandTime(std::string time) {
    if (time.size() == 19 && time[10] == ' ')
        time[10] = 'T';
    return time;
}

// Every recording of the channel between the two times, page by page.
std::vector<Recording> search(const Device& device, int channel, const SearchTime& from, const SearchTime& to) {
    auto finder = device.get<IMediaFileFind>("recording search");
    Json::Value condition;
    condition["Channel"] = channel;
    condition["StartTime"] = from.withT;
    condition["EndTime"] = to.withT;
    if (!finder->findFile(condition))
        throw Failure("the search for recordings of channel " + std::to_string(channel) + " on " + device.name() +
                      " failed");
    constexpr unsigned kPage = 64;
    constexpr unsigned kAll = 4096;   // more than one reply of a device that searches anew can hold
    constexpr int kMaxPages = 10000;  // against a search that never says it is done
    const auto page = [&](unsigned most) {
        unsigned count = 0;
        Json::Value table;
        if (!finder->findNextFile(most, count, table))
            throw Failure("reading the recordings found on " + device.name() + " failed");
        const Json::Value& infos = table["params"]["infos"];
        // Some finders count the page only in the table.
        if (count == 0 && table["params"]["found"].isUInt())
            count = table["params"]["found"].asUInt();
        std::vector<Recording> out;
        for (Json::ArrayIndex i = 0; infos.isArray() && i < infos.size() && i < count; ++i)
            out.push_back({infos[i]["Url"].asString(), infos[i]["Title"].asString(), infos[i]["StartTime"].asString(),
                           infos[i]["EndTime"].asString(), infos[i]["Flags"]});
        return out;
    };
    const auto same = [](const Recording& x, const Recording& y) {
        return x.url == y.url && x.title == y.title && x.start == y.start && x.end == y.end;
    };
    std::vector<Recording> found;
    for (int n = 0; n < kMaxPages; ++n) {
        std::vector<Recording> next = page(kPage);
        if (next.empty())
            break;
        // A finder that searches anew at every call (HIKVISION) gives its first page again; one call with
        // room for all of them then gives them all.
        if (n > 0 && same(next.front(), found.front())) {
            found = page(kAll);
            break;
        }
        found.insert(found.end(), next.begin(), next.end());
        if (next.size() < kPage)
            break;
    }
    finder->close();
    return found;
}

}  // namespace

void liveCommand(Target target, const Words& args) {
    const Arguments a(args, {"--channel", "--stream", "--transport", "--url", "--seconds", "--out"});
    a.expectWords(0,
                  "live [--channel N] [--stream main|extra] [--transport tcp|udp|multicast] [--url RTSP_URL] "
                  "[--seconds N] [--out FILE]");
    const int channel = a.integer("--channel", 0, 0, kMaxChannel);
    const int stream = a.choice("--stream", {"main", "extra"}, 0);
    target.info.socketType = static_cast<uint8_t>(a.choice("--transport", {"tcp", "udp", "multicast"}, 0));
    const int seconds = a.integer("--seconds", kDefaultSeconds, 0, kMaxSeconds);
    const auto url = a.option("--url");
    Recorder recorder(a.option("--out"));
    // A device known by its URL alone (the "General" brand) tests that URL at login.
    if (url && target.info.url.empty())
        target.info.url = *url;

    const Device device(target);
    const std::string classId = device.classId() + ".MediaRealStream";
    TComPtr<IStreamSource> source;
    std::string what;
    if (url) {
        // The transport goes with the URL; without one (-1) the source would wait for the URL in its options.
        source =
            device.get<IStreamSource>(classId, "stream by URL", url->c_str(), static_cast<int>(target.info.socketType));
        what = "the stream by URL on " + device.name();
    } else {
        source = device.get<IStreamSource>(classId, "live stream", channel,
                                           static_cast<Quelto::Stream::StreamType>(stream), std::string());
        what = std::string("the ") + (stream == 0 ? "main" : "extra") + " stream of channel " +
               std::to_string(channel) + " on " + device.name();
    }
    runStream(source, recorder, seconds, StreamKind::live, what);
}

void findCommand(Target target, const Words& args) {
    const Arguments a(args, {"--channel"});
    a.expectWords(2, "find FROM TO [--channel N]");
    const auto [from, to] = searchRange(a.words()[0], a.words()[1]);
    const int channel = a.integer("--channel", 0, 0, kMaxChannel);

    const Device device(target);
    Json::Value out;
    out["Channel"] = channel;
    out["From"] = from.withT;
    out["To"] = to.withT;
    out["Recordings"] = Json::Value(Json::arrayValue);
    for (const Recording& r : search(device, channel, from, to)) {
        Json::Value item;
        item["StartTime"] = commandTime(r.start);
        item["EndTime"] = commandTime(r.end);
        if (!r.url.empty())
            item["Url"] = r.url;
        if (!r.title.empty())
            item["Title"] = r.title;
        if (r.flags.isArray())
            item["Flags"] = r.flags;
        out["Recordings"].append(item);
    }
    out["Count"] = out["Recordings"].size();
    printResult(out);
}

void playCommand(Target target, const Words& args) {
    const Arguments a(args, {"--channel", "--seconds", "--out"});
    a.expectWords(2, "play FROM TO [--channel N] [--seconds N] [--out FILE]");
    const auto [from, to] = searchRange(a.words()[0], a.words()[1]);
    const int channel = a.integer("--channel", 0, 0, kMaxChannel);
    const int seconds = a.integer("--seconds", kDefaultSeconds, 0, kMaxSeconds);
    Recorder recorder(a.option("--out"));

    const Device device(target);
    // Each run starts afresh, so the replay address comes from a search of its own.
    const std::vector<Recording> found = search(device, channel, from, to);
    const auto playable = [](const Recording& r) {
        return !r.url.empty() || !r.title.empty() || (!r.start.empty() && !r.end.empty());
    };
    if (found.empty() || !playable(found.front()))
        throw Failure("no recording of channel " + std::to_string(channel) + " on " + device.name() + " from " +
                      from.withT + " to " + to.withT);
    const Recording& recording = found.front();
    const std::string marks = ";RemoteChan:" + std::to_string(channel);
    const auto blank = [](std::string time) {
        std::replace(time.begin(), time.end(), 'T', ' ');
        return time;
    };
    const auto open = [&](const std::string& path) {
        return device.get<IStreamSource>(device.classId() + ".MediaFileStream", "recording stream", path, 0);
    };
    TComPtr<IStreamSource> source;
    if (!recording.url.empty()) {
        source = open(from.withBlank + ";" + to.withBlank + marks);
        Json::Value options;
        options["Url"] = recording.url;
        if (!source->setOptions(options))
            throw Failure("the recording stream of " + device.name() + " refused its replay address");
    } else if (!recording.title.empty()) {
        // Named by its file: the path begins with the name, then the recording's own times.
        source = open(recording.title + ";" + blank(recording.start) + ";" + blank(recording.end) + marks);
    } else {
        source = open(blank(recording.start) + ";" + blank(recording.end) + marks);
    }
    runStream(source, recorder, seconds, StreamKind::recording,
              "the recording of channel " + std::to_string(channel) + " on " + device.name());
}

}  // namespace xlhost
