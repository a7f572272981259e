// What the PTZ and imaging tests add to the simulated camera's fixture: JSON written inline, requests built from
// it, and JSON shown as JSON when a comparison fails.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>

#include <ostream>
#include <string>
#include <string_view>

#include "SimDevice.h"
#include "base/Json.h"

namespace Json {
inline void PrintTo(const Value& value, std::ostream* out) { *out << value.toStyledString(); }
}  // namespace Json

namespace onviftest {

inline Json::Value json(std::string_view text) {
    Json::Value value;
    EXPECT_TRUE(RPC::parseJson(text, value)) << text;
    return value;
}

// The framework's members of a request with the operation's own beside them.
inline Json::Value withMembers(Json::Value in, const Json::Value& members) {
    for (const std::string& name : members.getMemberNames())
        in[name] = members[name];
    return in;
}

template <class Core>
int run(Core& core, const char* operation, const Json::Value& in, Json::Value& out) {
    const std::string name(operation);
    return core.execute(&name, in, out);
}

// A fixture for one service of the simulated camera.
template <class Core, Service service>
class CameraTest : public SimDevice {
protected:
    int call(const char* operation, const Json::Value& members, Json::Value& out) {
        return run(core, operation, withMembers(input(service), members), out);
    }
    int call(const char* operation, const std::string& members, Json::Value& out) {
        return call(operation, json(members), out);
    }
    int call(const char* operation, const char* members, Json::Value& out) {
        return call(operation, json(members), out);
    }
    int call(const char* operation, const std::string& members) {
        Json::Value out;
        return call(operation, members, out);
    }
    int call(const char* operation, const char* members) {
        Json::Value out;
        return call(operation, members, out);
    }
    std::size_t sent() const { return device.requests().size(); }

    Core core{key()};
};

}  // namespace onviftest
