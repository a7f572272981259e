#include "adapters/core/HttpRtspComponentLibrary.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "adapters/core/HttpRtspClient.h"
#include "adapters/core/HttpRtspFactories.h"
#include "adapters/kit/BrandTable.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

// Every factory of every brand of the table, in the order they register: the brand's client, its live stream,
// then the factories its row lists. Made on the first call and kept until unload, which destroys them in the
// reverse order, each unregistering itself.
class Registrations {
public:
    Registrations() {
        for (const Kit::BrandRow* row : Kit::brandTable())
            if (row->registered)
                add(*row);
    }
    ~Registrations() {
        while (!m_factories.empty())
            m_factories.pop_back();
    }
    Registrations(const Registrations&) = delete;
    Registrations& operator=(const Registrations&) = delete;

private:
    void add(const Kit::BrandRow& row) {
        const std::string brand = row.name;
        m_factories.push_back(std::make_unique<CHttpRtspClient::CFactory>(brand.c_str()));
        m_factories.push_back(std::make_unique<CIStreamSourceFactory>((brand + ".MediaRealStream").c_str()));
        for (const Kit::Factory kind : row.factories) {
            switch (kind) {
                case Kit::Factory::ptz:
                    m_factories.push_back(std::make_unique<CIPtzManagerFactory>(brand.c_str()));
                    break;
                case Kit::Factory::config:
                    m_factories.push_back(std::make_unique<CIConfigManagerFactory>(brand.c_str()));
                    break;
                case Kit::Factory::event:
                    m_factories.push_back(std::make_unique<CEventManagerFactory>(brand.c_str()));
                    break;
                case Kit::Factory::snapshot:
                    m_factories.push_back(std::make_unique<CSnapManagerFactory>(brand.c_str()));
                    break;
                case Kit::Factory::talk:
                    m_factories.push_back(std::make_unique<CIVideoTalkPeerFactory>((brand + ".VideoTalkPeer").c_str()));
                    break;
                case Kit::Factory::userManager:
                    m_factories.push_back(std::make_unique<CUserManagerFactory>(brand.c_str()));
                    break;
                case Kit::Factory::recordedStream:
                    m_factories.push_back(
                        std::make_unique<CRecordingStreamSourceFactory>((brand + ".MediaFileStream").c_str()));
                    break;
            }
        }
    }

    std::vector<std::unique_ptr<Quelto::Component::IFactoryUnknown>> m_factories;
};

}  // namespace

void initComponentLibrary() {
    XL_LOG(kLogError, "%s()! [Compiled at %s-%s]\n", "initHttpRtspComponentLibrary", "May 21 2014", "15:15:28");
    static Registrations registrations;
}

}  // namespace RPC::HttpRtsp
