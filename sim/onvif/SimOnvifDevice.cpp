/*
 * Runs a simulated ONVIF camera behind an HTTP server. A request enters through handle(), which
 * sorts it by path: a POST to a service or subscription address goes on to handleSoap(), while
 * other requests are tried as a firmware upload or a snapshot and otherwise get a 404.
 * handleSoap() logs the request, lets a planned misbehaviour take over, looks the operation up in
 * a table, checks the login and runs the handler on the shared device state. Notifications for
 * push subscribers go into a queue that a separate thread empties. One mutex guards state, log and
 * queue, and the condition variables beside it wake whoever waits for a change.
 */
#include "SimOnvifDevice.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Crypto.h"
#include "HttpServer.h"
#include "Service.h"
#include "Soap.h"
#include "TimeText.h"

namespace xlsim {

namespace {

// One row of the routing table. The views point at string literals, so servicePath() can hand them
// out without any lifetime concern. The name is the part before the slash in a misbehaviour key
// such as "media/GetProfiles".
struct ServiceEntry {
    Service service;
    std::string_view path;
    std::string_view name;
};

// handle() matches these paths exactly. A new service needs a row here and a case in the
// constructor's switch, or its operation table stays empty.
constexpr ServiceEntry kServices[] = {
    {Service::device, "/onvif/device_service", "device"},
    {Service::media, "/onvif/media_service", "media"},
    {Service::ptz, "/onvif/ptz_service", "ptz"},
    {Service::imaging, "/onvif/imaging_service", "imaging"},
    {Service::events, "/onvif/event_service", "events"},
    {Service::analytics, "/onvif/analytics_service", "analytics"},
    {Service::deviceIO, "/onvif/deviceIO_service", "deviceIO"},
    {Service::recording, "/onvif/recording_service", "recording"},
    {Service::search, "/onvif/search_service", "search"},
    {Service::replay, "/onvif/replay_service", "replay"},
};

// Here and for pull points the subscription number follows after a slash, as in
// /onvif/subscription/7. The bare path is accepted only when subscriptions are told apart by a
// reference parameter.
constexpr std::string_view kSubscriptionPath = "/onvif/subscription";
constexpr std::string_view kPullPointPath = "/onvif/pullpoint";
constexpr std::string_view kUploadPath = "/onvif/firmware_upload/";
// The trailing slash matters: what follows it is taken whole as the profile token.
constexpr std::string_view kSnapshotPath = "/onvif/snapshot/";

// Header blocks the device understands; any other marked mustUnderstand is refused, as SOAP 1.2 demands.
bool understood(const XmlNode& block) {
    if (block.is(ns::wsse, "Security"))
        return true;
    if (block.ns() == ns::wsa)
        return true;
    // Reference parameters that the device gave out come back as header blocks in whatever
    // namespace was configured, so they are recognised by this marker and not by name.
    return block.attr(ns::wsa, "IsReferenceParameter").has_value();
}

HttpReply soapReply(int status, std::string envelope, const Misbehaviour& delivery = {}) {
    return {status, std::string(kSoapContentType), std::move(envelope), {}, delivery};
}

HttpReply faultReply(const SoapFault& fault) {
    return soapReply(fault.httpStatus(), faultEnvelope(fault.spec(), fault.detail()));
}

// The reply as an MTOM package (XOP, 4.1): the envelope is the root part, named by the start parameter, and a
// second part follows that nothing refers to, as cameras that always answer this way put their binary data.
HttpReply mtomPackage(HttpReply reply) {
    constexpr std::string_view kBoundary = "uuid:sim-mtom-boundary";
    constexpr std::string_view kRoot = "<root.message@sim.invalid>";
    // The root part's Content-ID has to equal the start parameter set below, since that is how a
    // reader finds the envelope. The literal is broken before "data" because a hex escape swallows
    // every hex digit after it, and "da" would be read as part of \x02.
    std::string body = "--" + std::string(kBoundary) +
                       "\r\nContent-Type: application/xop+xml; charset=utf-8; type=\"application/soap+xml\""
                       "\r\nContent-Transfer-Encoding: binary\r\nContent-ID: " +
                       std::string(kRoot) + "\r\n\r\n" + reply.body + "\r\n--" + std::string(kBoundary) +
                       "\r\nContent-Type: application/octet-stream\r\nContent-ID: <part1@sim.invalid>\r\n\r\n"
                       "\x01\x02"
                       "data\r\n--" +
                       std::string(kBoundary) + "--\r\n";
    reply.contentType = "multipart/related; type=\"application/xop+xml\"; boundary=\"" + std::string(kBoundary) +
                        "\"; start=\"" + std::string(kRoot) + "\"; start-info=\"application/soap+xml\"";
    reply.body = std::move(body);
    return reply;
}

// Reads the number from a path such as /onvif/subscription/7, giving 7. The size test demands at
// least one character after the slash, so both /onvif/subscription and /onvif/subscription/ give
// nothing.
std::optional<int> trailingNumber(std::string_view path, std::string_view prefix) {
    if (path.size() <= prefix.size() + 1 || path.substr(0, prefix.size()) != prefix || path[prefix.size()] != '/')
        return std::nullopt;
    const auto n = parseInteger(path.substr(prefix.size() + 1));
    // Zero and negative numbers are no subscription, and the upper limit keeps the cast to int
    // below from overflowing.
    if (!n || *n <= 0 || *n > 1'000'000'000)
        return std::nullopt;
    return static_cast<int>(*n);
}

// An upload's HTTP Basic credentials against the device's own.
bool basicLoginMatches(const HttpRequest& request, const SimOnvifConfig& config) {
    constexpr std::string_view kBasic = "Basic ";
    const std::optional<std::string> line = request.header("Authorization");
    if (!line || line->compare(0, kBasic.size(), kBasic) != 0)
        return false;
    const std::optional<std::string> login = base64Decode(std::string_view(*line).substr(kBasic.size()));
    // Compares the decoded login as one string, so a colon inside the password needs no special
    // care. Text that does not decode counts as a failed login.
    return login && *login == config.user + ":" + config.password;
}

}  // namespace

std::string_view servicePath(Service service) {
    for (const auto& e : kServices)
        if (e.service == service)
            return e.path;
    return {};
}

// Holds everything the server's handler, the notifier thread and the public methods share. mutex_
// is not recursive: hostAccepted() takes it itself and must be called without it, while
// takeMisbehaviour(), checkAuth() and log() expect it to be held.
class SimOnvifDevice::Impl {
public:
    // Fills the state and the operation tables before the server can deliver a request. The tables
    // are not changed afterwards, so handleSoap() may keep a pointer into one even while a handler
    // lets go of the lock.
    explicit Impl(SimOnvifConfig config)
        : config_(std::move(config)), server_([this](const HttpRequest& r) { return handle(r); }) {
        populate(state_, config_.channels);
        for (const auto& e : kServices) {
            switch (e.service) {
                case Service::device:
                    operations_[e.service] = deviceOperations();
                    break;
                case Service::media:
                    operations_[e.service] = mediaOperations();
                    break;
                case Service::ptz:
                    operations_[e.service] = ptzOperations();
                    break;
                case Service::imaging:
                    operations_[e.service] = imagingOperations();
                    break;
                case Service::events:
                    operations_[e.service] = eventOperations();
                    break;
                case Service::analytics:
                    operations_[e.service] = analyticsOperations();
                    break;
                case Service::deviceIO:
                    operations_[e.service] = deviceIoOperations();
                    break;
                case Service::recording:
                    operations_[e.service] = recordingOperations();
                    break;
                case Service::search:
                    operations_[e.service] = searchOperations();
                    break;
                case Service::replay:
                    operations_[e.service] = replayOperations();
                    break;
            }
        }
        // Subscription managers are no member of Service, so their operations have a table of
        // their own, chosen by address.
        subscriptionOps_ = subscriptionOperations();
    }

    ~Impl() { stop(); }

    // Clears stopping_ before the server and the notifier start; otherwise the notifier would see
    // it set and end at once.
    bool start() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = false;
        }
        if (!server_.start(config_.address, config_.port))
            return false;
        notifier_ = std::thread([this] { notifyLoop(); });
        return true;
    }

    // Does nothing on a device that was never started or is already stopped, so the destructor can
    // call it in any case. The flag is set under the mutex so that a thread between testing its
    // condition and going to sleep cannot miss the wake-up.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            stopping_ = true;
        }
        changed_.notify_all();
        server_.stop();
        // After a start() that could not listen there is no thread to join.
        if (notifier_.joinable())
            notifier_.join();
    }

    // The number the server reports comes first; the configured one stands in while the server
    // reports 0.
    std::uint16_t port() const { return server_.port() ? server_.port() : config_.port; }

    // Takes no lock, and must not: handleSoap() and injectEvent() call it with mutex_ held.
    std::string baseUrl() const {
        const std::uint16_t p = port();
        return "http://" + config_.address + (p == 80 ? std::string() : ":" + std::to_string(p));
    }

    HttpReply handle(const HttpRequest& request);

    bool hostAccepted(const HttpRequest& request) const {
        std::string expected;
        {
            std::lock_guard lock(mutex_);
            if (!config_.strictHost)
                return true;
            expected = config_.address;
        }
        const std::string host = request.header("Host").value_or("");
        const std::uint16_t p = port();
        return host == expected + ":" + std::to_string(p) || (p == 80 && host == expected);
    }

    mutable std::mutex mutex_;
    // Signals a change of state_, outbox_ or stopping_. The notifier and operation handlers share
    // it, hence notify_all wherever it is raised: waking a single waiter could pick one that has
    // nothing to do.
    std::condition_variable changed_;
    // True until start(), which makes stop() a no-op on a device that never ran.
    bool stopping_ = true;
    SimOnvifConfig config_;
    DeviceState state_;
    // Planned failures by key: "service/operation", "operation", "*", or a plain path for requests
    // that are not SOAP.
    std::map<std::string, Misbehaviour, std::less<>> misbehaviour_;
    // Nonces of accepted tokens, each with the time until which it may not be used again, oldest
    // first.
    std::deque<std::pair<std::string, Clock::time_point>> nonces_;
    std::vector<RecordedRequest> log_;
    mutable std::condition_variable logged_;
    // Filled by handleSoap() and injectEvent(), emptied by notifyLoop() in the order of arrival.
    std::deque<PushedNotification> outbox_;
    std::size_t pushed_ = 0;  // notifications whose post has ended, answered or not
    mutable std::condition_variable pushedChanged_;

private:
    HttpReply handleSoap(const HttpRequest& request, RecordedRequest& record, Service service,
                         std::optional<int> subscription, std::string_view serviceName);
    std::optional<HttpReply> checkAuth(const SoapEnvelope& envelope, std::string_view operation);
    std::optional<Misbehaviour> takeMisbehaviour(std::string_view serviceName, std::string_view operation);
    // Called with mutex_ held.
    void log(const RecordedRequest& record) {
        log_.push_back(record);
        logged_.notify_all();
    }
    void notifyLoop();

    HttpServer server_;
    std::map<Service, std::vector<Operation>> operations_;
    std::vector<Operation> subscriptionOps_;
    std::thread notifier_;
};

// Tries the most specific key first and stops at the first entry found, even one that is still
// counting down and so leaves the request alone; a broader entry is then not consulted. With after
// = 2 and times = 1, two requests are answered as usual, the third misbehaves, and the entry is
// gone.
std::optional<Misbehaviour> SimOnvifDevice::Impl::takeMisbehaviour(std::string_view serviceName,
                                                                   std::string_view operation) {
    for (const std::string& key :
         {std::string(serviceName) + "/" + std::string(operation), std::string(operation), std::string("*")}) {
        auto it = misbehaviour_.find(key);
        if (it == misbehaviour_.end())
            continue;
        if (it->second.after > 0) {
            --it->second.after;
            return std::nullopt;
        }
        // Copied first, because the entry may be erased on the next line. A negative times is
        // never counted down, so such an entry lasts until behave() or a replacement.
        Misbehaviour how = it->second;
        if (it->second.times > 0 && --it->second.times == 0)
            misbehaviour_.erase(it);
        return how;
    }
    return std::nullopt;
}

// Returns nothing when the request may proceed, or else the finished refusal in the configured
// style. An empty user switches the check off altogether.
std::optional<HttpReply> SimOnvifDevice::Impl::checkAuth(const SoapEnvelope& envelope, std::string_view operation) {
    if (config_.user.empty())
        return std::nullopt;
    const auto token = findUsernameToken(envelope.header);
    // An anonymous operation passes unless it carries a token and is also listed in
    // checkedWhenSigned. GetSystemDateAndTime without a token therefore passes by default, but
    // with a wrong password digest it is refused.
    if (config_.anonymousOperations.count(operation) && !(token && config_.checkedWhenSigned.count(operation)))
        return std::nullopt;
    std::string why;
    if (!token) {
        why = "no UsernameToken";
    } else {
        switch (checkUsernameToken(*token, config_.user, config_.password, state_.now(), config_.clockTolerance)) {
            case TokenCheck::ok:
                break;
            case TokenCheck::wrongUser:
                why = "unknown user";
                break;
            case TokenCheck::wrongPassword:
                why = "wrong password digest";
                break;
            case TokenCheck::badNonce:
                why = "malformed nonce";
                break;
            case TokenCheck::badCreated:
                why = "malformed Created";
                break;
            case TokenCheck::clockSkew:
                why = "Created too far from the device clock";
                break;
        }
        // Only tokens that passed the other checks reach this point, so a refused request does not
        // use up its nonce.
        if (why.empty() && config_.rejectReusedNonce) {
            const auto now = Clock::now();
            while (!nonces_.empty() && nonces_.front().second < now)
                nonces_.pop_front();
            for (const auto& [nonce, until] : nonces_)
                if (nonce == token->nonce)
                    why = "nonce used before";
            // Twice the tolerance covers the whole time a token can stay valid. With 30 seconds, a
            // token created 30 seconds ahead of the device clock is accepted until 30 seconds
            // behind it, which is 60 seconds in all.
            if (why.empty())
                nonces_.emplace_back(token->nonce, now + 2 * config_.clockTolerance);
        }
    }
    if (why.empty())
        return std::nullopt;
    const SoapFaultSpec fault{false, "ter:NotAuthorized", "", "Sender not authorized: " + why};
    switch (config_.authFailure) {
        case AuthFailure::soapFault400:
            return soapReply(400, faultEnvelope(fault));
        case AuthFailure::soapFault401:
            return soapReply(401, faultEnvelope(fault));
        case AuthFailure::html401:
            return HttpReply{401, "text/html", "<html><body><h1>401 Unauthorized</h1></body></html>", {}, {}};
        case AuthFailure::empty401:
            return HttpReply{401, "", "", {}, {}};
    }
    return std::nullopt;
}

// Settings are copied out under short locks because configure() may change them meanwhile, and
// because handleSoap() takes the mutex itself and would deadlock if it were still held here.
HttpReply SimOnvifDevice::Impl::handle(const HttpRequest& request) {
    RecordedRequest record{request.method, request.path(), {}, request.raw, request.body, Clock::now()};
    HttpReply reply;
    if (!hostAccepted(request)) {
        std::lock_guard lock(mutex_);
        log(record);
        return {400, "text/html", "<html><body><h1>400 Bad Request</h1></body></html>", {}, {}};
    }
    const std::string path = request.path();
    std::optional<Service> service;
    std::string_view serviceName;
    for (const auto& e : kServices)
        if (path == e.path) {
            service = e.service;
            serviceName = e.name;
        }
    std::optional<int> subscription;
    bool managerPath = false;
    bool shared, print;
    {
        std::lock_guard lock(mutex_);
        shared = !config_.referenceParameterName.empty();
        print = config_.printRequests;
    }
    if (!service) {
        // On a shared address the path carries no number, so subscription stays empty here and
        // handleSoap() fills it from the request's header. Otherwise the number at the end of the
        // path decides, and a path without a valid one falls through to the 404.
        if ((shared && (path == kSubscriptionPath || path == kPullPointPath)) ||
            (subscription = trailingNumber(path, kSubscriptionPath)) ||
            (subscription = trailingNumber(path, kPullPointPath))) {
            managerPath = true;
            serviceName = "subscription";
        }
    }

    if (request.method == "POST" && (service || managerPath)) {
        // The events service is only a placeholder for a subscription address, where handleSoap()
        // goes by serviceName instead.
        reply = handleSoap(request, record, service.value_or(Service::events),
                           managerPath ? subscription : std::nullopt, serviceName);
        bool mtom;
        {
            std::lock_guard lock(mutex_);
            mtom = config_.mtomReplies;
        }
        // Only SOAP replies are packed; HTML error pages and the empty reply of a silent device
        // keep their form. The delivery settings survive, as only the body and content type are
        // replaced.
        if (mtom && reply.contentType == kSoapContentType)
            reply = mtomPackage(std::move(reply));
    } else {
        std::unique_lock lock(mutex_);
        log(record);
        auto& uploads = state_.firmware.uploadPaths;
        // These requests have no operation, so the path takes its place as the key: misbehave()
        // with an upload or snapshot path, or with "*", reaches them.
        const std::optional<Misbehaviour> how = takeMisbehaviour(serviceName, path);
        const Profile* snapshotProfile = nullptr;
        if (request.method == "GET" && path.rfind(kSnapshotPath, 0) == 0)
            snapshotProfile = findToken(state_.media.profiles, path.substr(kSnapshotPath.size()));
        // Checked ahead of the upload, so a planned error stores no image and leaves the upload
        // address usable for another try.
        if (how && how->httpStatus) {
            // An error page in place of whatever the device would have done.
            reply = {how->httpStatus, "text/html", how->body, {}, {}};
        } else if (request.method == "POST" && path.rfind(kUploadPath, 0) == 0 &&
                   std::find(uploads.begin(), uploads.end(), path) != uploads.end()) {
            // The address stays registered after this refusal, so the client can repeat the upload
            // with credentials.
            if (state_.firmware.uploadNeedsLogin && !basicLoginMatches(request, config_)) {
                reply = {401, "text/plain", "login needed\n", {{"WWW-Authenticate", "Basic realm=\"firmware\""}}, {}};
            } else {
                // StartFirmwareUpgrade handed out this address: the image comes as the body, or as the first
                // part of a form.
                std::string image = request.body;
                std::string type = request.header("Content-Type").value_or("application/octet-stream");
                if (auto form = parseMultipartRelated(type, request.body)) {
                    image = form->parts.front().data;
                    type = form->parts.front().contentType;
                }
                state_.firmware.image = std::move(image);
                state_.firmware.contentType = type;
                ++state_.firmware.upgrades;
                // An upload address works once; a second POST to it gets the 404 below.
                uploads.erase(std::find(uploads.begin(), uploads.end(), path));
                reply = {200, "text/plain", "OK\n", {}, {}};
            }
        } else if (snapshotProfile != nullptr) {
            const std::string& picture = state_.media.snapshot;
            // A picture set in the state is served for whichever profile was asked; only when it
            // is empty is one made for this profile.
            reply = {200, "image/jpeg", picture.empty() ? snapshotPicture(state_, *snapshotProfile) : picture, {}, {}};
        } else {
            reply = {404, "text/plain", "not found\n", {}, {}};
        }
        // Applies the delivery settings to ordinary replies too, not just to error pages.
        if (how)
            reply.delivery = *how;
    }

    if (print)
        std::printf("%s %s %s -> %d\n", request.method.c_str(), path.c_str(), record.operation.c_str(), reply.status);
    return reply;
}

// The order of the steps decides which answer wins when several apply: a planned failure comes
// before a malformed envelope, that before an unknown operation, then the login, then the header
// blocks. The mutex is held throughout, except where a handler waits.
HttpReply SimOnvifDevice::Impl::handleSoap(const HttpRequest& request, RecordedRequest& record, Service service,
                                           std::optional<int> subscription, std::string_view serviceName) {
    std::unique_lock lock(mutex_);

    // An MTOM package carries the envelope in its root part.
    std::optional<MultipartRelated> package;
    std::string_view text = request.body;
    const std::string contentType = request.header("Content-Type").value_or("");
    if (contentType.find("multipart/related") != std::string::npos) {
        package = parseMultipartRelated(contentType, request.body);
        if (!package) {
            // This return comes before takeMisbehaviour(), so a broken package is logged without
            // an operation and uses up no planned failure.
            log(record);
            return faultReply(SoapFault::sender("ter:WellFormed", "", "malformed multipart/related package"));
        }
        text = package->parts[package->root].data;
    }

    SoapEnvelope::Problem problem;
    const SoapEnvelope envelope = SoapEnvelope::parse(text, &config_.undeclaredPrefixes, problem);
    if (envelope.operation)
        record.operation = envelope.operation.local();
    // Logged on arrival, so that a test can wait for a request the device holds or never answers.
    log(record);

    // A planned failure replaces whatever the device would have said.
    Misbehaviour delivery;
    // A plan holding none of the outcomes below, such as a mere delay, lets the request go on as
    // usual and only shapes how the reply is delivered.
    if (auto how = takeMisbehaviour(serviceName, record.operation)) {
        delivery = *how;
        if (how->fault)
            return soapReply(how->fault->receiver ? 500 : 400, faultEnvelope(*how->fault), delivery);
        if (how->httpStatus)
            return {how->httpStatus, "text/html", how->body, {}, delivery};
        if (how->rubbish)
            return {200, std::string(kSoapContentType), "\x01\x7f<<not xml at all]]> &&& }{\x02", {}, delivery};
        // A device that never answers never did the work either.
        if (how->silent)
            return {200, {}, {}, {}, delivery};
    }
    // Puts the planned delivery on replies from here on, so that a delay also holds for faults and
    // refusals.
    auto reply = [&](HttpReply r) {
        r.delivery = delivery;
        return r;
    };

    switch (problem) {
        case SoapEnvelope::Problem::none:
            break;
        case SoapEnvelope::Problem::soap11:
            return reply(soapReply(500, faultEnvelope({false, "", "", "SOAP 1.2 only"}, {}, "VersionMismatch")));
        case SoapEnvelope::Problem::notXml:
        case SoapEnvelope::Problem::notEnvelope:
        case SoapEnvelope::Problem::noBody:
            return reply(faultReply(SoapFault::sender("ter:WellFormed", "", "not a SOAP 1.2 envelope")));
    }
    if (!envelope.operation)
        return reply(faultReply(SoapFault::sender("ter:InvalidArgs", "", "the Body holds no operation")));

    // Find the operation: by namespace and local name, whatever prefix the client used.
    const bool managerPath = serviceName == "subscription";
    const std::vector<Operation>& table = managerPath ? subscriptionOps_ : operations_[service];
    const Operation* found = nullptr;
    for (const Operation& o : table)
        if (envelope.operation.is(o.ns, o.name))
            found = &o;
    // Tried only after the event service's own table, so its operations keep precedence.
    if (!found && service == Service::events && !managerPath && config_.eventServiceTakesSubscriptionOperations) {
        // Such a camera finds the subscription by the address the client put into wsa:To.
        for (const Operation& o : subscriptionOps_)
            if (envelope.operation.is(o.ns, o.name))
                found = &o;
        if (const auto to = envelope.header.childText(ns::wsa, "To")) {
            const std::string target(trim(*to));
            const auto at = target.find("/onvif/");
            if (at != std::string::npos) {
                const std::string toPath = target.substr(at);
                if (!(subscription = trailingNumber(toPath, kSubscriptionPath)))
                    subscription = trailingNumber(toPath, kPullPointPath);
            }
        }
    }
    if (!found)
        return reply(faultReply(
            SoapFault::receiver("ter:ActionNotSupported", "", "no " + record.operation + " at " + request.path())));

    // Comes after the lookup, so an unknown operation is reported as such even without a login,
    // and before the header check, so an unsigned request learns nothing of its header blocks.
    if (auto refused = checkAuth(envelope, record.operation))
        return reply(std::move(*refused));

    for (const XmlNode& block : envelope.header.elements()) {
        const auto must = block.attr(ns::soap12, "mustUnderstand");
        // A mustUnderstand value that is no boolean counts as false.
        if (must && parseBool(*must).value_or(false) && !understood(block))
            return reply(soapReply(
                500, faultEnvelope({false, "", "", "header block not understood: " + std::string(block.local())}, {},
                                   "MustUnderstand")));
    }

    // Subscriptions that share one address are told apart by the reference parameter the client echoes.
    if (managerPath && !config_.referenceParameterName.empty()) {
        // Discards any number from the path, since on a shared address only the echoed header
        // counts. An empty configured namespace accepts the parameter in any namespace.
        subscription.reset();
        for (const XmlNode& block : envelope.header.elements())
            if (block.local() == config_.referenceParameterName &&
                (config_.referenceParameterNamespace.empty() || block.ns() == config_.referenceParameterNamespace))
                if (const auto id = parseInteger(block.text()); id && *id > 0 && *id < 1'000'000'000)
                    subscription = static_cast<int>(*id);
        if (!subscription)
            return reply(faultReply(SoapFault::sender("ter:InvalidArgVal", "", "no subscription reference")));
    }

    // The handler receives the lock together with changed_ and stopping_, which is what it needs
    // to wait for an event while other requests are served and to give up when the device stops.
    Call call(request, envelope, state_, config_, package ? &*package : nullptr, lock, changed_, stopping_, baseUrl());
    call.subscription = subscription;
    try {
        found->handler(call);
    } catch (const SoapFault& fault) {
        return reply(faultReply(fault));
    } catch (const std::exception& e) {
        return reply(faultReply(SoapFault::receiver("ter:Action", "", e.what())));
    }
    // Reached only when the handler returned normally; notifications gathered before an exception
    // are not sent.
    if (!call.outgoing.empty()) {
        for (auto& n : call.outgoing)
            outbox_.push_back(std::move(n));
        changed_.notify_all();
    }
    if (config_.requireMessageId && envelope.header.child(ns::wsa, "Action") &&
        !envelope.header.childText(ns::wsa, "MessageID"))
        return reply(faultReply(SoapFault::sender("ad:MessageAddressingHeaderRequired", "",
                                                  "A required header representing a Message Addressing Property "
                                                  "is not present")));
    return reply(soapReply(200, replyEnvelope(call.out.str(), call.action)));
}

// Posts queued notifications one at a time, so subscribers get them in the order they were queued.
// On stop it returns at once, and whatever is still queued stays unsent.
void SimOnvifDevice::Impl::notifyLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !outbox_.empty(); });
        if (stopping_)
            return;
        PushedNotification next = std::move(outbox_.front());
        outbox_.pop_front();
        // Copied while the lock is held, because configure() may change the address during the
        // post.
        const std::string from = config_.address;
        // The lock is released for the post: a slow subscriber would otherwise block all requests,
        // and one that calls the device before answering would wait for it until the timeout.
        lock.unlock();
        httpPost(next.consumer, kSoapContentType, next.envelope, std::chrono::seconds(2), from);
        lock.lock();
        // Counted only after the post has ended, so waitForPushes() does not return while one is
        // still under way.
        ++pushed_;
        pushedChanged_.notify_all();
    }
}

SimOnvifDevice::SimOnvifDevice(SimOnvifConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
SimOnvifDevice::~SimOnvifDevice() = default;

bool SimOnvifDevice::start() { return impl_->start(); }
void SimOnvifDevice::stop() { impl_->stop(); }
const SimOnvifConfig& SimOnvifDevice::config() const { return impl_->config_; }
std::uint16_t SimOnvifDevice::port() const { return impl_->port(); }
std::string SimOnvifDevice::baseUrl() const { return impl_->baseUrl(); }
std::string SimOnvifDevice::serviceUrl(Service service) const {
    return impl_->baseUrl() + std::string(servicePath(service));
}

// The callback runs with the mutex held, so it must not call methods of this device that lock it.
// A new address or port does not move a running server, which reads them in start().
void SimOnvifDevice::configure(const std::function<void(SimOnvifConfig&)>& change) {
    std::lock_guard lock(impl_->mutex_);
    change(impl_->config_);
}

// Wakes the waiters after the change, so that a handler holding a request open looks at the new
// state. As in configure(), the callback must not call back into locking methods.
void SimOnvifDevice::edit(const std::function<void(DeviceState&)>& change) {
    {
        std::lock_guard lock(impl_->mutex_);
        change(impl_->state_);
    }
    impl_->changed_.notify_all();
}

// Returns a copy, which stays consistent while the device goes on changing its own.
DeviceState SimOnvifDevice::state() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->state_;
}

void SimOnvifDevice::setClockOffset(std::chrono::seconds offset) {
    edit([&](DeviceState& s) { s.clock.offset = offset; });
}

void SimOnvifDevice::misbehave(const std::string& operation, Misbehaviour how) {
    std::lock_guard lock(impl_->mutex_);
    // Zero times means no misbehaviour, and an earlier plan for the same key stays as it is. It
    // must not be stored, because takeMisbehaviour() would treat it as unlimited.
    if (how.times == 0)
        return;
    // Replaces an earlier plan for the same key together with what was left of its counts.
    impl_->misbehaviour_[operation] = std::move(how);
}

void SimOnvifDevice::behave() {
    std::lock_guard lock(impl_->mutex_);
    impl_->misbehaviour_.clear();
}

// deliverEvent() works on the state and returns the notifications to be posted, which are queued
// under the same lock. The wake-up then serves both the notifier and handlers waiting for events.
void SimOnvifDevice::injectEvent(const SimEvent& event) {
    {
        std::lock_guard lock(impl_->mutex_);
        for (auto& n : deliverEvent(impl_->state_, impl_->config_, event, impl_->baseUrl()))
            impl_->outbox_.push_back(std::move(n));
    }
    impl_->changed_.notify_all();
}

// The count runs from the construction of the device and is not reset: after 3 finished pushes,
// waiting for 2 more means passing 5.
bool SimOnvifDevice::waitForPushes(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex_);
    return impl_->pushedChanged_.wait_for(lock, timeout, [&] { return impl_->pushed_ >= count; });
}

std::vector<RecordedRequest> SimOnvifDevice::requests() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->log_;
}

// Compares the name literally, so "*" is no wildcard here, and an empty name selects requests
// without a recognised operation, such as snapshots.
std::vector<RecordedRequest> SimOnvifDevice::requests(std::string_view operation) const {
    std::lock_guard lock(impl_->mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->log_)
        if (r.operation == operation)
            out.push_back(r);
    return out;
}

void SimOnvifDevice::clearRequests() {
    std::lock_guard lock(impl_->mutex_);
    impl_->log_.clear();
}

// Counts what is in the log now, including requests that came before the call; clearRequests()
// starts the count afresh. Since requests are logged on arrival, this can return before the reply
// has been sent.
bool SimOnvifDevice::waitForRequests(std::string_view operation, std::size_t count,
                                     std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex_);
    return impl_->logged_.wait_for(lock, timeout, [&] {
        std::size_t n = 0;
        for (const auto& r : impl_->log_)
            if (operation == "*" || r.operation == operation)
                ++n;
        return n >= count;
    });
}

}  // namespace xlsim
