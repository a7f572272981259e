/*
 * Runs the live-stream receivers, keyed by device address, stream type and transport, and hands
 * out their media ports. A start either attaches its sink to the running receiver of the key or
 * builds a receiver, a worker task and a socket handler and enters them in the map together. A
 * stop detaches the sink and takes the three down after the last one. One mutex guards the map;
 * the port cursor has its own.
 */
#include "kzpl/KZPLLiveStreamService.h"

#include "base/Json.h"
#include "base/Log.h"
#include "base/MediaPortPool.h"

namespace RPC::KZPL {

namespace {

std::mutex g_portMutex;
// Shared by all calls, so each search goes on from the last port handed out, whoever asked for it.
MediaPortPool::Cursor g_portCursor;  // under g_portMutex

// The stream type as the start (a number) or the stop (its decimal text) gives it.
std::string streamTypeText(const Json::Value& value) {
    if (value.isString())
        return value.asString();
    if (value.isIntegral())
        return std::to_string(value.asLargestInt());
    return readString(value, {});
}

}  // namespace

int getFreePort(int low, int high) {
    std::lock_guard lock(g_portMutex);
    return MediaPortPool::instance().take(g_portCursor, low, high);
}

bool isFree(int port) { return port > 0 && port <= 65535 && MediaPortPool::isFree(static_cast<uint16_t>(port)); }

void releasePort(int port) { MediaPortPool::instance().release(port); }

// Each separator comes with its part: without "deviceIP" the key is "_0_UDP", and a request that
// is no object gives an empty key.
std::string receiverKey(const Json::Value& request) {
    std::string key;
    if (!request.isObject())
        return key;
    if (request.isMember("deviceIP"))
        key += readString(request, {"deviceIP"});
    if (request.isMember("streamType"))
        key += "_" + streamTypeText(request["streamType"]);
    if (request.isMember("translateMode"))
        key += "_" + readString(request, {"translateMode"});
    return key;
}

CLiveStreamService& CLiveStreamService::instance() {
    // Ends with the library, and its workers with it.
    static CLiveStreamService service(4);
    return service;
}

CLiveStreamService::CLiveStreamService(int workers) : m_pool(workers) {}

CLiveStreamService::~CLiveStreamService() {
    // The map is emptied under the lock, but the tasks are removed outside it, since removing one
    // may wait for a running step.
    std::map<std::string, Receiver> receivers;
    {
        std::lock_guard lock(m_mutex);
        receivers.swap(m_receivers);
    }
    for (auto& [key, receiver] : receivers) {
        m_pool.removeTask(receiver.task);
        receiver.handler.reset();
    }
}

int CLiveStreamService::startMonitor(const Json::Value& request, const std::shared_ptr<IFrameSink>& sink) {
    if (!sink || !request.isObject())
        return -1;
    const std::string key = receiverKey(request);
    // Held from the lookup to the emplace, so two starts with the same key cannot both open a
    // receiver.
    std::lock_guard lock(m_mutex);
    if (const auto running = m_receivers.find(key); running != m_receivers.end()) {
        // The running receiver keeps its port and channel; those of this request are not used.
        // Attaching the same sink twice leaves it in once, so a single stop detaches it.
        running->second.receiver->attach(sink);
        return 0;
    }
    const int streamType = readInt(request, {"streamType"});
    auto receiver = std::make_shared<CLiveStreamReceiver>(readInt(request, {"channelID"}), streamType);
    // Attached before the socket opens, so that the sink misses no early frame.
    receiver->attach(sink);
    // The task's name is unique in the pool: one receiver per key.
    auto task = std::make_shared<CWorkerTask>(readString(request, {"deviceIP"}) + "_:" + std::to_string(streamType) +
                                                  "_" + readString(request, {"translateMode"}),
                                              [receiver] { return receiver->step(); });
    THandlerPtr<CLiveStreamHandler> handler(new CLiveStreamHandler(request, receiver, task));
    if (!handler->open()) {
        XL_LOG(kLogError, "%s: CLiveStreamService::startMonitor error!\n", key.c_str());
        return -1;
    }
    // When this fails, the socket is already open; leaving the function destroys the local handler
    // pointer, which closes it.
    if (!m_pool.addTask(task)) {
        XL_LOG(kLogError, "%s: CLiveStreamService::startMonitor error!\n", key.c_str());
        return -1;
    }
    m_receivers.emplace(key, Receiver{std::move(task), std::move(receiver), std::move(handler)});
    return 0;
}

int CLiveStreamService::stopMonitor(const Json::Value& request, const std::shared_ptr<IFrameSink>& sink) {
    const std::string key = receiverKey(request);
    Receiver closing;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_receivers.find(key);
        if (found == m_receivers.end()) {
            XL_LOG(kLogWarning, "[%s]:  CLiveStreamService::stopMonitor error 1!\n", key.c_str());
            return -1;
        }
        // detach answers the sinks left: with two attached the first stop gets 1 and the receiver
        // runs on, the second gets 0 and closes it. A foreign sink gets -1.
        if (found->second.receiver->detach(sink) != 0)
            return 0;  // others still receive, or the sink was not this receiver's
        closing = std::move(found->second);
        m_receivers.erase(found);
    }
    // Outside the lock: the wait for a step under way on the worker holds up no other receiver.
    m_pool.removeTask(closing.task);
    closing.handler.reset();
    return 0;
}

bool CLiveStreamService::isReceiving(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_receivers.find(key);
    return found != m_receivers.end() && found->second.receiver->receiving();
}

size_t CLiveStreamService::receiverCount() const {
    std::lock_guard lock(m_mutex);
    return m_receivers.size();
}

}  // namespace RPC::KZPL
