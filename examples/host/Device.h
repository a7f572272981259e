// One device for the length of a run: its client, made and logged in afresh, and its interface objects, each
// looked up through the component framework by class ID as any host does it.
#pragma once

#include <string>
#include <utility>

#include "CommandLine.h"
#include "Output.h"
#include "xenolink/Component.h"
#include "xenolink/IClient.h"

namespace xlhost {

class Device {
public:
    // Makes the client of the target's class ID and logs in, unless the target says not to; throws Failure when
    // either cannot be done.
    explicit Device(const Target& target);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& classId() const { return m_target.classId; }
    const Quelto::Component::ServerInfo& info() const { return m_target.info; }
    // "127.0.0.21:80", for messages: never the user or the password. A device known by its URL alone ("General")
    // is named by the server of that URL.
    std::string name() const;

    // The interface object I of `classId` for this device (the factory's arguments follow); throws Failure,
    // naming `what`, when the device's protocol offers none.
    template <class I, class... Args>
    Quelto::Component::TComPtr<I> get(const std::string& classId, const char* what, Args&&... args) const {
        m_client.setAsCurrentUser();
        auto object = Quelto::Component::getComponentInstance<I>(
            Quelto::Component::ClassID(classId), Quelto::Component::ServerInfo::none, std::forward<Args>(args)...);
        if (object.empty())
            throw Failure("class ID " + classId + " offers no " + what + " for " + name());
        return object;
    }
    template <class I, class... Args>
    Quelto::Component::TComPtr<I> get(const char* what, Args&&... args) const {
        return get<I>(m_target.classId, what, std::forward<Args>(args)...);
    }

private:
    Target m_target;
    Quelto::Component::TComPtr<Quelto::Component::IClient> m_client;
};

}  // namespace xlhost
