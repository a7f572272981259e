// Search of the recordings that a device keeps.
#pragma once

#include <cstdint>
#include <string>

#include <json/json.h>

#include "xenolink/Component.h"

namespace Quelto::Storage {

// Every operation that a device does not offer sets the thread's last error to kErrorNotSupported and answers
// false. The client owns the object; destroy does nothing. The host searches from one thread at a time.
class XL_PLATFORM_API IMediaFileFind : public Component::IUnknown {
public:
    // Hands out recording searches. A factory registers under iid() for a protocol's class ID.
    class XL_PLATFORM_API IFactory : public Component::IFactoryUnknown {
    public:
        // Registers this factory under "MediaFileFind" for `classID`; the destructor unregisters it. A null or empty
        // class ID registers nothing.
        explicit IFactory(const char* classID);
        ~IFactory() override;

        // The name it registers under.
        static const char* iid() { return IMediaFileFind::iid(); }
        // The class ID it answers for, as given to the constructor.
        const char* getClassID() final;

        // The recording search of the calling user's device; null without one.
        virtual IMediaFileFind* instance() = 0;

    private:
        std::string m_classID;
    };

    // "MediaFileFind", the name that recording-search factories register under.
    static const char* iid() { return "MediaFileFind"; }

    ~IMediaFileFind() override;

    // Starts a search. The condition holds "Channel" (the device channel, from 0) and "StartTime" and
    // "EndTime" (texts in the device's own form, such as 2014-05-20T10:00:00). Depending on the protocol the
    // search runs here, blocking the caller, or in the first findNextFile.
    virtual bool findFile(const Json::Value& condition);
    // Hands out the next recordings, at most `maxCount` where the protocol pages: table["params"]["infos"] is
    // the array of recordings, each with "StartTime" and "EndTime" (the device's times) and, per protocol, "Url"
    // (the replay URL), "Channel", "Type" or "Title"; `found` and table["params"]["found"] give their number,
    // 0 once every recording was handed out.
    virtual bool findNextFile(unsigned int maxCount, unsigned int& found, Json::Value& table);
    // Ends the search and drops its results.
    virtual bool close();
    // The number of recordings the search found.
    virtual bool getCount(uint64_t& count);
    // Reserved; the ONVIF recording search answers false.
    virtual bool reserved5(int);
};

}  // namespace Quelto::Storage
