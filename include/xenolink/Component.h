// The component framework: counted component objects, factories registered by interface name and class ID,
// and the per-device clients that own the interface objects a host asks for.
#pragma once

#include <atomic>
#include <string>
#include <utility>

#include "xenolink/Export.h"
#include "xenolink/LastError.h"
#include "xenolink/ServerInfo.h"
#include "xenolink/Time.h"
#include "xenolink/Version.h"

namespace Quelto::Component {

// A class identifier, built from its text ("Onvif", "AXIS.MediaRealStream").
class XL_PLATFORM_API ClassID {
public:
    ClassID() = default;
    explicit ClassID(const char* id) : m_id(id != nullptr ? id : "") {}
    explicit ClassID(std::string id) : m_id(std::move(id)) {}
    const std::string& str() const { return m_id; }
    const char* c_str() const { return m_id.c_str(); }
    bool operator==(const ClassID&) const = default;

private:
    std::string m_id;
};

// The base of every component object. addRef and release count references; the last release calls destroy,
// which an object that its client owns implements as doing nothing and a client as deleting itself.
class XL_PLATFORM_API IUnknown {
public:
    IUnknown() = default;
    IUnknown(const IUnknown&) {}  // a copy starts uncounted
    IUnknown& operator=(const IUnknown&) { return *this; }
    virtual ~IUnknown() = default;

    virtual void destroy() = 0;
    virtual Bascor::CVersion getVersion() = 0;
    virtual int addRef();
    virtual int release();

    int referenceCount() const { return m_references.load(std::memory_order_acquire); }

protected:
    // Takes a reference unless the count has already reached 0 (the object is being destroyed).
    bool tryAddRef();

private:
    friend class ClientTable;
    std::atomic<int> m_references{0};
};

// The base of every factory. A factory registers itself under an interface name in its constructor and
// unregisters in its destructor; lookups choose the first factory registered for the requested class ID.
class XL_PLATFORM_API IFactoryUnknown {
public:
    IFactoryUnknown() = default;
    IFactoryUnknown(const IFactoryUnknown&) = delete;
    IFactoryUnknown& operator=(const IFactoryUnknown&) = delete;
    virtual ~IFactoryUnknown();

    virtual const char* getClassID() = 0;

    bool registerFactory(const char* interfaceName);
    bool unregisterFactory(const char* interfaceName);
};

}  // namespace Quelto::Component
