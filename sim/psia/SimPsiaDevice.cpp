/*
 * Simulates a PSIA camera that keeps its settings in memory and answers over HTTP with XML.
 * ScriptedCamera takes the requests and records them; those that reach the fallback handler go to
 * Impl::serve, which splits the path and picks the device information, the streaming channels or
 * PTZ. The handlers build replies with Document and change the same options and PTZ state that the
 * public methods read and set, all behind one mutex. That mutex is not recursive, so each handler
 * takes it once and the helpers it calls must not lock it again.
 */
#include "SimPsiaDevice.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <functional>

namespace xlsim {

namespace {

constexpr const char* kNamespace = "urn:psialliance-org";

// Apostrophes stay as they are, which is valid in element text and in attributes written with
// double quotes.
std::string escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A document as the device writes it: a declaration, then elements with text or children.
class Document {
public:
    explicit Document(const std::string& root) {
        text_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        open(root, std::string(" version=\"1.0\" xmlns=\"") + kNamespace + "\"");
    }
    // Name and attributes go out unescaped, and attributes follow the name directly, so a caller
    // must pass ready markup that begins with a space.
    Document& open(const std::string& name, const std::string& attributes = {}) {
        text_ += "<" + name + attributes + ">";
        open_.push_back(name);
        return *this;
    }
    // Needs an open element, since back() on an empty vector is undefined. done() tests for that
    // before each call.
    Document& close() {
        text_ += "</" + open_.back() + ">";
        open_.pop_back();
        return *this;
    }
    Document& leaf(const std::string& name, const std::string& value, const std::string& attributes = {}) {
        text_ += "<" + name + attributes + ">" + escape(value) + "</" + name + ">";
        return *this;
    }
    // Without this overload a string literal would be ambiguous, because it converts equally well
    // to std::string and to std::optional of it.
    Document& leaf(const std::string& name, const char* value) { return leaf(name, std::string(value)); }
    // A setting without a value leaves its element out altogether, whereas an empty string still
    // writes the element.
    Document& leaf(const std::string& name, const std::optional<std::string>& value) {
        return value ? leaf(name, *value) : *this;
    }
    Document& leaf(const std::string& name, const std::optional<int>& value) {
        return value ? leaf(name, std::to_string(*value)) : *this;
    }
    // Closes what is still open, so callers may leave the outer elements to it.
    std::string done() {
        while (!open_.empty())
            close();
        return text_;
    }

private:
    std::string text_;
    std::vector<std::string> open_;
};

std::optional<int> number(const char* text) {
    // The empty string needs its own test: strtol would stop at its end at once and report a valid
    // 0.
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Anything after the digits refuses the text, so 640 is accepted and 640px is not. Text of
    // blanks alone fails here too, because strtol then leaves end at the start.
    if (*end != '\0')
        return std::nullopt;
    return static_cast<int>(value);
}

// Accepts null, so the result of a failed FirstChildElement can be passed straight in. A missing
// element and an empty one both read as an empty string.
std::string textOf(const tinyxml2::XMLElement* element) {
    const char* text = element != nullptr ? element->GetText() : nullptr;
    return text != nullptr ? text : "";
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    // Starts past the leading slash, so /PSIA/PTZ/channels/1 gives PSIA, PTZ, channels and 1.
    size_t start = 1;
    // Less-or-equal lets a trailing slash produce one last empty part: /a/ has size 3, start
    // becomes 3 after the first part, and the result is a and an empty string. An empty path gives
    // no parts.
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

}  // namespace

struct SimPsiaDevice::Impl {
    explicit Impl(PsiaDeviceOptions o) : options(std::move(o)), camera(options.address, options.port) {}

    // Must stay declared before camera, whose initialiser reads the address and port from it;
    // members are initialised in declaration order.
    PsiaDeviceOptions options;
    ScriptedCamera camera;
    mutable std::mutex mutex;
    // One state serves all PTZ channels: ptzRequest checks that the channel in the path exists but
    // does not keep positions or presets apart by it.
    PsiaPtzState ptz;
    // 1 means that writes are carried out. Any other value makes the handlers answer writes with
    // this code and text and change nothing.
    int writeStatus = 1;
    std::string writeStatusText = "OK";
    // Names of written elements that readChannel does not know, gathered over all requests, with
    // repeats kept.
    std::vector<std::string> unknown;

    // Copies the timing options into the reply when it is built, so a change through setTiming
    // shows in replies made after it.
    ScriptedReply xml(std::string body, int status = 200) const {
        ScriptedReply reply = ScriptedReply::text(std::move(body), status);
        reply.contentType = "application/xml; charset=\"UTF-8\"";
        reply.delay = options.delay;
        reply.splitEvery = options.splitEvery;
        reply.splitPause = options.splitPause;
        return reply;
    }

    // The code travels in the body while the HTTP status stays 200, so a client has to read the
    // document to notice a refused write.
    ScriptedReply status(const std::string& url, int code, const std::string& text) const {
        Document d("ResponseStatus");
        d.leaf("requestURL", url).leaf("statusCode", std::to_string(code)).leaf("statusString", text);
        return xml(d.done());
    }

    ScriptedReply written(const std::string& url) const { return status(url, writeStatus, writeStatusText); }

    static void writeChannel(Document& d, const PsiaStreamingChannel& c) {
        d.leaf("id", c.id).leaf("channelName", c.channelName).leaf("enabled", c.enabled);
        // Transport stays open while Unicast is written and closed inside it; the separate close
        // after that ends Transport.
        d.open("Transport").leaf("rtspPortNo", c.rtspPort);
        d.open("Unicast").leaf("enabled", c.enabled).leaf("rtpTransportType", c.rtpTransportType).close();
        d.close();
        d.open("Video")
            .leaf("enabled", c.videoEnabled)
            .leaf("videoInputChannelID", "1")
            .leaf("videoCodecType", c.videoCodecType)
            .leaf("videoScanType", c.videoScanType)
            .leaf("videoResolutionWidth", c.width)
            .leaf("videoResolutionHeight", c.height)
            .leaf("videoQualityControlType", c.videoQualityControlType)
            .leaf("constantBitRate", c.constantBitRate)
            .leaf("fixedQuality", c.fixedQuality)
            .leaf("maxFrameRate", c.maxFrameRate)
            .leaf("keyFrameInterval", c.keyFrameInterval)
            .close();
        // A channel without an audio setting has no Audio element at all, and readChannel treats a
        // written one as unknown for it.
        if (c.audioEnabled)
            d.open("Audio").leaf("enabled", *c.audioEnabled).leaf("audioCompressionType", "G.711ulaw").close();
    }

    // The pointer leads into options.channels, which setChannels replaces, so it is good only
    // while the caller holds the mutex.
    PsiaStreamingChannel* channel(const std::string& id) {
        for (PsiaStreamingChannel& c : options.channels)
            if (c.id == id)
                return &c;
        return nullptr;
    }

    // Reads a written streaming channel into `c`; an error text for a document the device refuses.
    std::optional<std::string> readChannel(const std::string& body, PsiaStreamingChannel& c) {
        tinyxml2::XMLDocument document;
        if (document.Parse(body.c_str(), body.size()) != tinyxml2::XML_SUCCESS)
            return "Invalid XML Format";
        const tinyxml2::XMLElement* root = document.RootElement();
        if (root == nullptr || std::string(root->Name()) != "StreamingChannel")
            return "Invalid XML Format";
        // A bad number does not stop the reading. The remaining elements are still read and
        // unknown ones recorded, and the document is refused at the end.
        bool bad = false;
        auto setNumber = [&](std::optional<int>& field, const tinyxml2::XMLElement* e) {
            const std::optional<int> value = number(e->GetText());
            if (!value)
                bad = true;
            else
                field = value;
        };
        using Reader = std::function<void(const tinyxml2::XMLElement*)>;
        // Maps each child of Video to the code that stores it. The readers hold references to c
        // and bad, so the table must not outlive this call.
        const std::map<std::string, Reader> video = {
            {"enabled", [&](auto* e) { c.videoEnabled = textOf(e); }},
            {"videoInputChannelID", [](auto*) {}},
            {"videoCodecType", [&](auto* e) { c.videoCodecType = textOf(e); }},
            {"videoScanType", [&](auto* e) { c.videoScanType = textOf(e); }},
            {"videoResolutionWidth", [&](auto* e) { setNumber(c.width, e); }},
            {"videoResolutionHeight", [&](auto* e) { setNumber(c.height, e); }},
            {"videoQualityControlType", [&](auto* e) { c.videoQualityControlType = textOf(e); }},
            {"constantBitRate", [&](auto* e) { setNumber(c.constantBitRate, e); }},
            {"fixedQuality", [&](auto* e) { setNumber(c.fixedQuality, e); }},
            {"maxFrameRate", [&](auto* e) { setNumber(c.maxFrameRate, e); }},
            {"keyFrameInterval", [&](auto* e) { setNumber(c.keyFrameInterval, e); }},
        };
        for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            const std::string name = e->Name();
            if (name == "id") {
                // The id may be repeated but not changed: it has to equal that of the channel
                // named in the path.
                if (textOf(e) != c.id)
                    return "Invalid XML Content";
            } else if (name == "channelName") {
                c.channelName = textOf(e);
            } else if (name == "enabled") {
                c.enabled = textOf(e);
            } else if (name == "Transport") {
                for (const tinyxml2::XMLElement* t = e->FirstChildElement(); t; t = t->NextSiblingElement()) {
                    const std::string part = t->Name();
                    if (part == "rtspPortNo")
                        setNumber(c.rtspPort, t);
                    else if (part == "Unicast")
                        c.rtpTransportType = textOf(t->FirstChildElement("rtpTransportType"));
                    else
                        unknown.push_back("Transport/" + part);
                }
            } else if (name == "Video") {
                for (const tinyxml2::XMLElement* v = e->FirstChildElement(); v; v = v->NextSiblingElement()) {
                    const auto reader = video.find(v->Name());
                    // Names are collected with their parent, as in Video/name, and do not cause a
                    // refusal. They stay recorded even if the document is refused later, since the
                    // list is not part of the copy.
                    if (reader == video.end())
                        unknown.push_back(std::string("Video/") + v->Name());
                    else
                        reader->second(v);
                }
            } else if (name == "Audio") {
                if (!c.audioEnabled)
                    unknown.push_back("Audio");
                else if (const tinyxml2::XMLElement* on = e->FirstChildElement("enabled"))
                    c.audioEnabled = textOf(on);
            } else {
                unknown.push_back(name);
            }
        }
        if (bad)
            return "Invalid XML Content";
        return std::nullopt;
    }

    ScriptedReply streaming(const ScriptedRequest& request, const std::vector<std::string>& parts) {
        std::lock_guard lock(mutex);
        const std::string path = request.path();
        // Three parts are /PSIA/Streaming/channels itself, a fourth names one channel, and a fifth
        // asks for its capabilities.
        if (parts.size() == 3 && request.method == "GET") {
            Document d("StreamingChannelList");
            for (const PsiaStreamingChannel& c : options.channels) {
                d.open("StreamingChannel", " version=\"1.0\"");
                writeChannel(d, c);
                d.close();
            }
            return xml(d.done());
        }
        // Gives null both for a path without a channel and for an id that no channel has; either
        // ends in a 404.
        PsiaStreamingChannel* c = parts.size() >= 4 ? channel(parts[3]) : nullptr;
        if (c == nullptr)
            return xml("", 404);
        if (parts.size() == 4 && request.method == "GET") {
            Document d("StreamingChannel");
            writeChannel(d, *c);
            return xml(d.done());
        }
        if (parts.size() == 4 && request.method == "PUT") {
            // A forced failure comes before the body is parsed, so even a malformed document gets
            // the configured status and no unknown elements are recorded.
            if (writeStatus != 1)
                return written(path);
            // The document is read into a copy and stored only when all of it was accepted, so a
            // refused write leaves the channel as it was.
            PsiaStreamingChannel changed = *c;
            if (const auto error = readChannel(request.body, changed))
                return status(path, 6, *error);
            *c = changed;
            return written(path);
        }
        if (parts.size() == 5 && parts[4] == "capabilities" && request.method == "GET") {
            // A list of 320,640 becomes an attribute opt="320,640" with the leading space that
            // Document needs. An empty list adds no attribute.
            auto opt = [](const std::string& list) { return list.empty() ? std::string() : " opt=\"" + list + "\""; };
            Document d("StreamingChannel");
            d.leaf("id", c->id).open("Video");
            d.leaf("videoCodecType", c->videoCodecType, opt(c->codecOptions));
            // The element must be there to carry its options, so a channel without a width reports
            // 0 instead of leaving it out.
            d.leaf("videoResolutionWidth", std::to_string(c->width.value_or(0)), opt(c->widthOptions));
            d.leaf("videoResolutionHeight", std::to_string(c->height.value_or(0)), opt(c->heightOptions));
            d.leaf("maxFrameRate", std::to_string(c->maxFrameRate.value_or(0)), opt(c->frameRateOptions));
            return xml(d.done());
        }
        return xml("", 404);
    }

    // The text children of the element at `path` below the written document's root.
    static std::optional<std::map<std::string, std::string>> fields(const std::string& body, const char* root,
                                                                    const char* inner) {
        tinyxml2::XMLDocument document;
        if (document.Parse(body.c_str(), body.size()) != tinyxml2::XML_SUCCESS)
            return std::nullopt;
        const tinyxml2::XMLElement* e = document.RootElement();
        if (e == nullptr || std::string(e->Name()) != root)
            return std::nullopt;
        // Goes one level down when inner is given; a null inner means that the fields sit directly
        // under the root.
        if (inner != nullptr && (e = e->FirstChildElement(inner)) == nullptr)
            return std::nullopt;
        std::map<std::string, std::string> out;
        // When a name occurs twice, the later element replaces the earlier one.
        for (const tinyxml2::XMLElement* f = e->FirstChildElement(); f; f = f->NextSiblingElement())
            out[f->Name()] = textOf(f);
        return out;
    }

    ScriptedReply ptzRequest(const ScriptedRequest& request, const std::vector<std::string>& parts) {
        std::lock_guard lock(mutex);
        const std::string path = request.path();
        if (parts.size() == 3 && request.method == "GET") {
            Document d("PTZChannelList");
            for (const PsiaPtzChannel& p : options.ptzChannels)
                d.open("PTZChannel").leaf("id", p.id).leaf("videoInputID", p.videoInputID).close();
            return xml(d.done());
        }
        bool known = false;
        // The length test stands inside the condition because a shorter path has no operation.
        // Once known is true, parts[4] below is certain to exist.
        for (const PsiaPtzChannel& p : options.ptzChannels)
            known = known || (parts.size() >= 5 && p.id == parts[3]);
        if (!known)
            return xml("", 404);
        const std::string& what = parts[4];
        if (what == "status" && request.method == "GET") {
            Document d("PTZStatus");
            // Absolute is left open here, and done() closes it together with the root.
            d.open("Absolute")
                .leaf("elevation", std::to_string(ptz.elevation))
                .leaf("azimuth", std::to_string(ptz.azimuth))
                .leaf("absoluteZoom", std::to_string(ptz.absoluteZoom));
            return xml(d.done());
        }
        if (what == "presets" && parts.size() == 5 && request.method == "GET") {
            Document d("PTZPresetList");
            // Writes the part after the first hyphen as the id, so preset-3 gives 3. A name
            // without one is written whole, because npos plus 1 wraps to 0.
            for (const auto& [name, preset] : ptz.presets)
                d.open("PTZPreset").leaf("id", name.substr(name.find('-') + 1)).leaf("presetName", preset).close();
            return xml(d.done());
        }
        // Placed after the reads, so status and presets still answer while writes are made to
        // fail, and before any body is examined.
        if (writeStatus != 1)
            return written(path);
        auto invalid = [&] { return status(path, 6, "Invalid XML Content"); };
        if (request.method == "PUT" && parts.size() == 5) {
            if (what == "homePosition") {
                // The home position itself is not stored. The body is ignored and the request only
                // counted.
                ++ptz.homeSets;
                return written(path);
            }
            const char* inner = what == "absolute"   ? "Absolute"
                                : what == "relative" ? "Relative"
                                : what == "digital"  ? "Digital"
                                                     : nullptr;
            // Continuous has no inner element, since its fields sit directly under PTZData. It
            // therefore has to be told apart here from an operation that does not exist.
            if (what != "continuous" && inner == nullptr)
                return xml("", 404);
            const auto values = fields(request.body, "PTZData", inner);
            if (!values)
                return invalid();
            if (what == "continuous") {
                // Continuous, relative and digital moves are only kept as the fields received,
                // replacing those of the previous request. The position that status reports
                // changes through absolute moves alone.
                ptz.continuous = *values;
            } else if (what == "relative") {
                ptz.relative = *values;
            } else if (what == "digital") {
                ptz.digital = *values;
            } else {
                // A missing field goes to number() as null and comes back without a value, so it
                // is refused in the same way as text that is no number.
                const auto azimuth = number(values->count("azimuth") ? values->at("azimuth").c_str() : nullptr);
                const auto elevation = number(values->count("elevation") ? values->at("elevation").c_str() : nullptr);
                const auto zoom = number(values->count("absoluteZoom") ? values->at("absoluteZoom").c_str() : nullptr);
                // All three values must be good before the first is stored, so a refused move
                // leaves the old position complete.
                if (!azimuth || !elevation || !zoom)
                    return invalid();
                ptz.azimuth = *azimuth;
                ptz.elevation = *elevation;
                ptz.absoluteZoom = *zoom;
            }
            return written(path);
        }
        // Six parts name a preset, as in /PSIA/PTZ/channels/1/presets/preset-3, and a seventh can
        // only be goto.
        if (what == "presets" && parts.size() >= 6) {
            const std::string& name = parts[5];
            if (parts.size() == 7 && parts[6] == "goto" && request.method == "PUT") {
                // Going to a preset checks that it exists but does not change the reported
                // position.
                if (!ptz.presets.count(name))
                    return status(path, 4, "Invalid Operation");
                return written(path);
            }
            if (parts.size() != 6)
                return xml("", 404);
            if (request.method == "PUT") {
                const auto values = fields(request.body, "PTZPreset", nullptr);
                if (!values)
                    return invalid();
                ptz.lastPreset = *values;
                // The key is the name in the path, not an id in the body. A second write to the
                // same name replaces the preset, and a missing presetName gives an empty one.
                ptz.presets[name] = values->count("presetName") ? values->at("presetName") : "";
                return written(path);
            }
            if (request.method == "DELETE") {
                // erase returns how many entries it removed, so 0 means there was no such preset,
                // and the delete is refused like a goto to one.
                if (ptz.presets.erase(name) == 0)
                    return status(path, 4, "Invalid Operation");
                return written(path);
            }
        }
        return xml("", 404);
    }

    ScriptedReply serve(const ScriptedRequest& request) {
        const std::string path = request.path();
        const std::vector<std::string> parts = splitPath(path);
        if (path == "/PSIA/System/deviceInfo" && request.method == "GET") {
            // Locks only within this branch. Taking the mutex at the top of serve would lock it a
            // second time in streaming() and ptzRequest().
            std::lock_guard lock(mutex);
            Document d("DeviceInfo");
            d.leaf("deviceName", options.deviceName)
                .leaf("deviceID", "sim-0001")
                .leaf("deviceDescription", options.deviceDescription)
                .leaf("deviceManufacturer", "Simulated")
                .leaf("model", options.model)
                .leaf("serialNumber", options.serialNumber)
                .leaf("firmwareVersion", options.firmwareVersion)
                .leaf("hardwareVersion", options.hardwareVersion);
            return xml(d.done());
        }
        // The length is tested first because a short path such as / yields fewer than three parts.
        if (parts.size() >= 3 && parts[0] == "PSIA" && parts[1] == "Streaming" && parts[2] == "channels")
            return streaming(request, parts);
        if (parts.size() >= 3 && parts[0] == "PSIA" && parts[1] == "PTZ" && parts[2] == "channels")
            return ptzRequest(request, parts);
        return xml("", 404);
    }
};

SimPsiaDevice::SimPsiaDevice(PsiaDeviceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    if (impl_->options.credentials.auth != Auth::none)
        impl_->camera.requireAuth(impl_->options.credentials);
    // The handler reaches the state through this, so the object must stay at its address as long
    // as the camera may call it.
    impl_->camera.otherwise([this](const ScriptedRequest& request) { return impl_->serve(request); });
}

// Defined here, where Impl is complete, because std::unique_ptr needs the full type to delete it.
SimPsiaDevice::~SimPsiaDevice() = default;

std::uint16_t SimPsiaDevice::port() const { return impl_->camera.port(); }
const std::string& SimPsiaDevice::address() const { return impl_->camera.address(); }

// Returns a copy made under the lock, so the caller can examine it while requests go on changing
// the channels.
std::vector<PsiaStreamingChannel> SimPsiaDevice::channels() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->options.channels;
}

void SimPsiaDevice::setChannels(std::vector<PsiaStreamingChannel> channels) {
    std::lock_guard lock(impl_->mutex);
    impl_->options.channels = std::move(channels);
}

PsiaPtzState SimPsiaDevice::ptz() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->ptz;
}

// Stays in force for later writes until it is called again; code 1 lets them through once more,
// with text as their status string.
void SimPsiaDevice::setWriteStatus(int code, std::string text) {
    std::lock_guard lock(impl_->mutex);
    impl_->writeStatus = code;
    impl_->writeStatusText = std::move(text);
}

void SimPsiaDevice::setTiming(std::chrono::milliseconds delay, std::size_t splitEvery,
                              std::chrono::milliseconds splitPause) {
    std::lock_guard lock(impl_->mutex);
    impl_->options.delay = delay;
    impl_->options.splitEvery = splitEvery;
    impl_->options.splitPause = splitPause;
}

std::vector<ScriptedRequest> SimPsiaDevice::requests() const { return impl_->camera.requests(); }

std::vector<ScriptedRequest> SimPsiaDevice::requests(const std::string& method, const std::string& path) const {
    std::vector<ScriptedRequest> found;
    for (ScriptedRequest& r : impl_->camera.requests())
        if (r.method == method && r.path() == path && !r.header("Authorization").empty())
            found.push_back(std::move(r));
    return found;
}

void SimPsiaDevice::clearRequests() { impl_->camera.clearRequests(); }

std::vector<std::string> SimPsiaDevice::unknownElements() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->unknown;
}

}  // namespace xlsim
