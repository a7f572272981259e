// The users and rights of the host's user management, as a device protocol could offer them.
#pragma once

#include <string>

#include <json/json.h>

#include "xenolink/Component.h"

namespace Quelto::Manager {

// No device protocol of the library manages users: every operation sets the thread's last error to
// kErrorNotSupported and answers false. Each host user gets one user manager of each protocol, which lives as
// long as that user's client; destroy deletes it.
class XL_PLATFORM_API IUserManager : public Component::IUnknown {
public:
    // Hands out user managers, one per host user. A factory registers under iid() for a protocol's class ID.
    // Both operations answer not supported (last error kErrorNotSupported, null) unless a factory offers them.
    class XL_PLATFORM_API IFactory : public Component::IFactoryUnknown {
    public:
        // Registers this factory under "UserManager" for `classID`; the destructor unregisters it. A null or empty
        // class ID registers nothing.
        explicit IFactory(const char* classID);
        ~IFactory() override;

        // The name it registers under.
        static const char* iid() { return IUserManager::iid(); }
        // The class ID it answers for, as given to the constructor.
        const char* getClassID() final;

        // Reserved.
        virtual IUserManager* reserved1(int);
        // The user manager of the calling host user.
        virtual IUserManager* instance();

    private:
        std::string m_classID;
    };

    // "UserManager", the name that user-manager factories register under.
    static const char* iid() { return "UserManager"; }

    ~IUserManager() override;

    // Reserved.
    virtual bool reserved1(const Json::Value&);
    // Reserved.
    virtual bool reserved2();
    // Reserved.
    virtual bool reserved3();
    // Reserved.
    virtual bool reserved4();
    // Reserved.
    virtual bool reserved5();
    // Reserved.
    virtual bool reserved6();
    // Reserved.
    virtual bool reserved7();
    // Reserved.
    virtual bool reserved8();
    // Reserved.
    virtual bool reserved9();
    // Reserved.
    virtual bool reserved10();
    // Reserved.
    virtual bool reserved11();
    // Reserved.
    virtual bool reserved12();
    // Reserved.
    virtual bool reserved13();
    // Reserved.
    virtual bool reserved14();
    // Reserved.
    virtual bool reserved15();
    // Reserved.
    virtual bool reserved16();
    // Reserved.
    virtual bool reserved17();
    // Reserved.
    virtual bool reserved18();
    // Reserved.
    virtual bool reserved19();
    // Reserved.
    virtual bool reserved20();
    // Reserved.
    virtual bool reserved21();
    // Reserved.
    virtual bool reserved22();
};

}  // namespace Quelto::Manager
