#include "onvif/framework/EventChannels.h"

#include "base/Json.h"
#include "onvif/framework/OnvifInfoCenter.h"

namespace RPC::Onvif {

VideoSourceChannels::VideoSourceChannels(const Json::Value& table) {
    const Json::Value* channels = findJson(table, {"Profiles"});
    if (channels == nullptr || !channels->isArray())
        return;
    for (Json::ArrayIndex channel = 0; channel < channels->size(); ++channel) {
        const Json::Value& group = (*channels)[channel];
        if (!group.isArray())
            continue;
        for (const Json::Value& profile : group) {
            const std::string source = readString(profile, {"VideoSourceConfiguration", "SourceToken"});
            const std::string configuration = readString(profile, {"VideoSourceConfiguration", "token"});
            // A token shared by two channels belongs to the first.
            if (!source.empty())
                m_sources.emplace(source, static_cast<int>(channel));
            if (!configuration.empty())
                m_configurations.emplace(configuration, static_cast<int>(channel));
        }
    }
}

VideoSourceChannels VideoSourceChannels::of(const Quelto::Component::ServerInfo& device) {
    Json::Value query(Json::objectValue);
    if (!COnvifInfoCenter::instance().getProfile(device, query))
        return {};
    return VideoSourceChannels(query);
}

int VideoSourceChannels::channelOf(const Items& sourceItems) const {
    for (const auto& [name, value] : sourceItems) {
        // The common video topics (MotionAlarm, SignalLoss, the image alarms, GlobalSceneChange) name their
        // source "Source", a maker's rules "VideoSource", the cell motion rules a configuration's token; a
        // camera may prefix any of these. Inputs, relays and rules name no video source.
        const bool configuration = name.ends_with("VideoSourceConfigurationToken");
        if (!configuration && !name.ends_with("Source") && !name.ends_with("VideoSourceToken"))
            continue;
        // The item's name says which token it is first; a camera that names a configuration "Source" is heard.
        const auto* first = configuration ? &m_configurations : &m_sources;
        const auto* second = configuration ? &m_sources : &m_configurations;
        for (const auto* tokens : {first, second})
            if (const auto found = tokens->find(value); found != tokens->end())
                return found->second;
    }
    return 0;
}

}  // namespace RPC::Onvif
