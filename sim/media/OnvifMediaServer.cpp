/*
 * Builds an RTSP camera from a snapshot of the device's profiles and recordings, with one H.264
 * track shared by all its streams. Once the camera has started, the device is given its port and a
 * hook that leads multicast changes to Impl::multicast. That method adds, starts and stops the
 * group streams, and its mutex also guards the list that multicastGroups returns. Destruction runs
 * the other way: the hook goes first, then the camera stops.
 */
#include "OnvifMediaServer.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <stdexcept>

#include "OnvifMediaDevice.h"
#include "RtspCamera.h"
#include "TestContent.h"

namespace xlsim {

namespace {

// An RTSP multicast group for each profile's RTSP multicast stream, apart from the groups that a client
// configures for multicast streaming without RTSP.
MulticastGroup rtspGroup(std::size_t index) {
    return {"239.255.1." + std::to_string(1 + index % 250), static_cast<std::uint16_t>(40000 + 2 * index), 1};
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

std::string MediaRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name))
            return value;
    return {};
}

struct OnvifMediaServer::Impl {
    Track video;
    std::unique_ptr<RtspCamera> camera;
    mutable std::mutex mutex;
    std::set<std::string> groups;  // guarded by mutex

    Stream stream(std::string path, std::optional<MulticastGroup> group = std::nullopt) const {
        Stream s{.path = std::move(path)};
        s.tracks.push_back(video);
        s.multicast = std::move(group);
        return s;
    }

    void multicast(const std::string& profile, const std::string& group, std::uint16_t port, bool streaming) {
        const std::string path = "/" + profile + "/group";
        std::lock_guard lock(mutex);
        try {
            if (streaming) {
                // A start may come for a path that is already sending, perhaps to another group,
                // so the old sending ends before the path is added again.
                camera->stopMulticast(path);
                camera->addStream(stream(path, MulticastGroup{group, port, 1}));
                camera->startMulticast(path);
                // Reached only when startMulticast did not throw, so a group that failed to start
                // is not listed by this call.
                groups.insert(group + ":" + std::to_string(port));
            } else {
                camera->stopMulticast(path);
                groups.erase(group + ":" + std::to_string(port));
            }
        } catch (const std::exception&) {
            // A group that cannot be sent to stays silent, as a camera with a bad setting would.
        }
    }
};

OnvifMediaServer::OnvifMediaServer(SimOnvifDevice& device, std::vector<std::uint8_t> h264, std::uint16_t port)
    : m_device(device), m_impl(std::make_unique<Impl>()) {
    if (h264.empty()) {
        TemporaryFolder folder;
        // The file is read into memory here because the folder object ends with this block.
        h264 = readFile(makeH264(folder.path(), {.seconds = 2}));
    }
    m_impl->video = h264Track(h264);

    const media::DeviceStreams streams = media::streamsOf(device);
    CameraOptions options;
    options.address = streams.address;
    options.port = port;
    if (!streams.user.empty())
        options.credentials = {Auth::digest, streams.user, streams.password};
    options.supportedRequire = {"onvif-replay"};
    m_impl->camera = std::make_unique<RtspCamera>(options);
    // A profile with token "main" gets "/main" and "/main/multicast"; "/main/group" appears only
    // when Impl::multicast is told to start it.
    for (std::size_t i = 0; i < streams.profiles.size(); ++i) {
        m_impl->camera->addStream(m_impl->stream("/" + streams.profiles[i]));
        m_impl->camera->addStream(m_impl->stream("/" + streams.profiles[i] + "/multicast", rtspGroup(i)));
    }
    for (const std::string& recording : streams.recordings)
        m_impl->camera->addStream(m_impl->stream("/recording/" + recording));
    // Must come before attach: with port 0 the real port is known only once the camera listens.
    m_impl->camera->start();

    // The hook stored in the device holds this raw pointer, which stays valid because the
    // destructor detaches before m_impl is freed.
    Impl* impl = m_impl.get();
    media::attach(device, m_impl->camera->port(),
                  [impl](const std::string& profile, const std::string& group, std::uint16_t groupPort,
                         bool streaming) { impl->multicast(profile, group, groupPort, streaming); });
}

OnvifMediaServer::~OnvifMediaServer() {
    // Uses the device by reference, so the device must outlive this object.
    media::detach(m_device);
    m_impl->camera->stop();
}

std::uint16_t OnvifMediaServer::port() const { return m_impl->camera->port(); }

void OnvifMediaServer::hangUp() { m_impl->camera->hangUp(); }

void OnvifMediaServer::clearRequests() { m_impl->camera->clearRecords(); }

std::vector<MediaRequest> OnvifMediaServer::requests() const {
    std::vector<MediaRequest> out;
    for (const RequestRecord& r : m_impl->camera->requests())
        out.push_back({r.method, r.uri, r.headers, r.status});
    return out;
}

std::uint64_t OnvifMediaServer::playing() const { return m_impl->camera->stats().playing; }

std::vector<std::string> OnvifMediaServer::multicastGroups() const {
    std::lock_guard lock(m_impl->mutex);
    return {m_impl->groups.begin(), m_impl->groups.end()};
}

}  // namespace xlsim
