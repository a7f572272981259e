// The KZPL live-stream receivers of the process, one per device, stream type and transport, their worker pool
// of four threads, and the media ports that KZPL streams are received on (from the process's one port pool,
// which GB28181 shares).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "base/HandlerPtr.h"
#include "kzpl/KZPLLiveStreamHandler.h"
#include "kzpl/KZPLWorkerThreadPool.h"

namespace RPC::KZPL {

inline constexpr int kMediaPortLow = 20000;
inline constexpr int kMediaPortHigh = 30000;

// Reserves a port within [low, high]: the one after the last handed out, or the next free one after it, at
// most once round the range. -1 when none is free.
int getFreePort(int low, int high);
// Whether a UDP socket can be bound to the port on any local address now.
bool isFree(int port);
// Gives a reserved port back; any other port is left alone.
void releasePort(int port);

// "10.1.2.3_0_UDP": the device IP, "_" and the stream type, "_" and the transport, each part only when the
// request has its member. The stream type may be a number or its decimal text.
std::string receiverKey(const Json::Value& request);

class CLiveStreamService {
public:
    static CLiveStreamService& instance();

    explicit CLiveStreamService(int workers = 4);
    ~CLiveStreamService();
    CLiveStreamService(const CLiveStreamService&) = delete;
    CLiveStreamService& operator=(const CLiveStreamService&) = delete;

    // Opens the receiver of the request ("deviceIP", "streamType", "channelID", "translateMode", "port") for
    // the sink, or attaches the sink to the receiver that runs already. 0; -1 when no receiver can be had.
    int startMonitor(const Json::Value& request, const std::shared_ptr<IFrameSink>& sink);
    // Detaches the sink and closes the receiver when it was the last. 0; -1 when the key names no receiver.
    // The sink is not called once this has returned, unless this was called from inside its own call.
    int stopMonitor(const Json::Value& request, const std::shared_ptr<IFrameSink>& sink);

    size_t receiverCount() const;
    // Whether the receiver of the key still receives (see CLiveStreamReceiver::receiving); false without one.
    bool isReceiving(const std::string& key) const;
    CWorkerThreadPool& pool() { return m_pool; }

private:
    struct Receiver {
        std::shared_ptr<CWorkerTask> task;
        std::shared_ptr<CLiveStreamReceiver> receiver;
        THandlerPtr<CLiveStreamHandler> handler;
    };

    CWorkerThreadPool m_pool;
    mutable std::mutex m_mutex;
    std::map<std::string, Receiver> m_receivers;
};

}  // namespace RPC::KZPL
