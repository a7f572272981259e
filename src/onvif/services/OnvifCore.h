// The protocol cores: one object per ONVIF service and device that turns an operation name and a JSON request
// into one SOAP exchange and the reply into JSON. A core finds the operation by name in its table; a parent
// core hands the name to its children in order, and the first that knows it answers.
#pragma once

#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/Log.h"

namespace RPC::Onvif {

enum CoreResult : int {
    kCoreOk = 0,
    kCoreFailed = -1,
    kCoreUnknownOperation = -2,  // the core holds no operation of that name; nothing was sent
    kCoreNoOperation = -3,       // no name at all
};

// Which device, credentials and service a core is for.
struct OnvifCoreKey {
    int port = 0;
    int qualifier1 = 0;  // set by whoever asks the core manager for a core; the cores do not read them
    int qualifier2 = 0;
    std::string ip;
    std::string user;
    std::string password;
    std::string operType;  // "DeviceManagement", "MediaCfg", "PtzControl", ...
};

// The members of every request that the framework fills: the service address, the device's clock offset and
// whether the security header carries a time stamp.
inline constexpr const char* kXAddr = "XAddr";
inline constexpr const char* kTimeDifference = "TimeDifference";
inline constexpr const char* kUseStamp = "UseStamp";

class COnvifProtoCore {
public:
    explicit COnvifProtoCore(OnvifCoreKey key) : m_key(std::move(key)) {}
    virtual ~COnvifProtoCore() = default;
    COnvifProtoCore(const COnvifProtoCore&) = delete;
    COnvifProtoCore& operator=(const COnvifProtoCore&) = delete;

    // 0 success, -1 failure, -2 an unknown name, -3 no name. `out` may hold what was written before a failure.
    virtual int execute(const std::string* operation, const Json::Value& in, Json::Value& out) = 0;
    virtual const char* getName() const = 0;

    // The device clock less this computer's, in seconds, as the framework measured it.
    int getTimeDifference() const { return m_timeDifference; }
    void setTimeDifference(int seconds) { m_timeDifference = seconds; }
    // The device's time-zone offset in seconds, as the host gives it.
    int getTimeZone() const { return m_timeZone; }
    void setTimeZone(int seconds) { m_timeZone = seconds; }

    const OnvifCoreKey& key() const { return m_key; }

private:
    const OnvifCoreKey m_key;
    std::atomic<int> m_timeDifference{0};
    std::atomic<int> m_timeZone{28800};
};

// A core that a parent core holds; its requests get the clock offset through "TimeDifference".
class COnvifProtoChildCore {
public:
    explicit COnvifProtoChildCore(const OnvifCoreKey& key) : m_key(key) {}
    virtual ~COnvifProtoChildCore() = default;
    COnvifProtoChildCore(const COnvifProtoChildCore&) = delete;
    COnvifProtoChildCore& operator=(const COnvifProtoChildCore&) = delete;

    virtual int execute(const std::string* operation, const Json::Value& in, Json::Value& out) = 0;
    virtual const char* getName() const = 0;

    const OnvifCoreKey& key() const { return m_key; }

private:
    const OnvifCoreKey m_key;
};

// An entry of an operation table: a handler of the core's own class, or nothing.
template <class Core>
class Method {
public:
    using Handler = int (Core::*)(const Json::Value& in, Json::Value& out);

    constexpr Method() = default;
    constexpr Method(Handler handler) : m_handler(handler), m_valid(true) {}
    constexpr Method(const Method&) = default;
    // Taking another entry's handler makes this one valid, whatever the other's flag.
    Method& operator=(const Method& other) {
        m_handler = other.m_handler;
        m_valid = true;
        return *this;
    }

    bool valid() const { return m_valid && m_handler != nullptr; }

    int operator()(Core& core, const Json::Value& in, Json::Value& out) const {
        if (!valid()) {
            XL_LOG(kLogError, "method is null!!!\n");
            XL_LOG(kLogError, "[ERRLN]\n");
            return kCoreFailed;
        }
        return (core.*m_handler)(in, out);
    }

private:
    Handler m_handler = nullptr;
    bool m_valid = false;
};

// A row of a core's operation table. The tables are constants, so every thread may look names up in them;
// the first row of a name answers.
template <class Core>
struct OperationRow {
    std::string_view name;
    Method<Core> method;
};

// The execute of a core with a table.
template <class Core, std::size_t N>
int dispatch(Core& core, const OperationRow<Core> (&table)[N], const std::string* operation, const Json::Value& in,
             Json::Value& out) {
    if (operation == nullptr) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return kCoreNoOperation;
    }
    const auto found = std::find_if(std::begin(table), std::end(table),
                                    [&](const OperationRow<Core>& row) { return row.name == *operation; });
    if (found == std::end(table))
        return kCoreUnknownOperation;
    try {
        return found->method(core, in, out);
    } catch (const std::exception& e) {
        // Nothing a device or a host sends may throw out of the library.
        XL_LOG(kLogError, "%s: %s\n", operation->c_str(), e.what());
        XL_LOG(kLogError, "[ERRLN]\n");
        return kCoreFailed;
    }
}

using ChildCores = std::span<const std::unique_ptr<COnvifProtoChildCore>>;

// The execute of a parent core: the first child that knows the name answers; -2 when none does, -1 without
// children.
int dispatchToChildren(ChildCores children, const std::string* operation, const Json::Value& in, Json::Value& out);

}  // namespace RPC::Onvif
