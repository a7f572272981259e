// What a service handler gets: the request, the device's state (locked), and a writer for the reply body.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HttpServer.h"
#include "Mtom.h"
#include "SimOnvifDevice.h"
#include "Soap.h"
#include "Xml.h"

namespace xlsim {

// A notification on its way to a push subscriber.
struct PushedNotification {
    std::string consumer;
    std::string envelope;
};

class Call {
public:
    const HttpRequest& http;
    const SoapEnvelope& envelope;
    XmlNode op;  // the Body's first element
    DeviceState& state;
    const SimOnvifConfig& config;
    const MultipartRelated* package;  // the MTOM package the request came in, if any
    std::optional<int> subscription;  // the subscription an address names (subscription managers only)

    XmlWriter out;                             // the reply's Body content
    std::string action;                        // the reply's wsa:Action, for the services that speak WS-Addressing
    std::vector<PushedNotification> outgoing;  // for the device's notifier thread to send

    Call(const HttpRequest& http, const SoapEnvelope& envelope, DeviceState& state, const SimOnvifConfig& config,
         const MultipartRelated* package, std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
         const bool& stopping, std::string baseUrl)
        : http(http),
          envelope(envelope),
          op(envelope.operation),
          state(state),
          config(config),
          package(package),
          lock_(lock),
          changed_(changed),
          stopping_(stopping),
          baseUrl_(std::move(baseUrl)) {}

    std::string serviceUrl(Service service) const { return baseUrl_ + std::string(servicePath(service)); }
    const std::string& baseUrl() const { return baseUrl_; }

    // Waits, with the state unlocked, until `ready` holds, `deadline` passes or the device stops.
    template <class Ready>
    void waitUntil(Clock::time_point deadline, Ready ready) {
        changed_.wait_until(lock_, deadline, [&] { return stopping_ || ready(); });
    }

    // Required and optional values of the request, with the fault a camera gives when one is missing or bad.
    std::string required(const XmlNode& parent, std::string_view ns, std::string_view name) const;
    std::optional<double> number(const XmlNode& parent, std::string_view ns, std::string_view name) const;
    std::optional<int> integer(const XmlNode& parent, std::string_view ns, std::string_view name) const;
    std::optional<bool> boolean(const XmlNode& parent, std::string_view ns, std::string_view name) const;
    std::optional<double> numberAttr(const XmlNode& element, std::string_view name) const;

private:
    std::unique_lock<std::mutex>& lock_;
    std::condition_variable& changed_;
    const bool& stopping_;
    std::string baseUrl_;
};

using Handler = std::function<void(Call&)>;

struct Operation {
    std::string_view ns;
    std::string_view name;
    Handler handler;
};

// Each service lists its operations.
std::vector<Operation> deviceOperations();
std::vector<Operation> mediaOperations();
std::vector<Operation> ptzOperations();
std::vector<Operation> imagingOperations();
std::vector<Operation> eventOperations();
std::vector<Operation> subscriptionOperations();
std::vector<Operation> analyticsOperations();
std::vector<Operation> deviceIoOperations();
std::vector<Operation> recordingOperations();
std::vector<Operation> searchOperations();
std::vector<Operation> replayOperations();

// The channels a fresh device has, and the events and recordings that come with them.
void populate(DeviceState& state, int channels);

// Delivers `event` to every live subscription: queued for pull points, returned for push subscribers.
std::vector<PushedNotification> deliverEvent(DeviceState& state, const SimOnvifConfig& config, const SimEvent& event,
                                             const std::string& baseUrl);

// Helpers the services share.
template <class T>
T* findToken(std::vector<T>& items, std::string_view token) {
    for (T& item : items)
        if (item.token == token)
            return &item;
    return nullptr;
}

template <class T>
const T* findToken(const std::vector<T>& items, std::string_view token) {
    for (const T& item : items)
        if (item.token == token)
            return &item;
    return nullptr;
}

std::string nextToken(std::string_view stem, int& counter);

// Checks the StreamSetup of a media or replay request (the element's namespace `service`) as a camera does, and
// answers the address of the camera's RTSP server that the streams' paths follow.
std::string rtspServerAddress(const Call& c, std::string_view service);

}  // namespace xlsim

namespace xlsim {

// Writers and readers several services share.
void getRelayOutputs(Call& c);
void setRelayOutputState(Call& c);
void writeConfig(XmlWriter& w, std::string_view qname, const AnalyticsItem& item);
AnalyticsItem readConfig(const XmlNode& config);
void writePtzConfiguration(XmlWriter& w, std::string_view qname, const PtzConfiguration& p, int useCount);
int useCount(const DeviceState& s, std::string Profile::*member, std::string_view token);
// The picture that the snapshot URI of profile `p` answers when the test has set none.
std::string snapshotPicture(const DeviceState& s, const Profile& p);
// A QName value in the client's prefixes ("tt:CellMotionDetector"), rewritten into the device's.
std::string devicePrefixed(const XmlNode& context, std::string_view qname);

}  // namespace xlsim
