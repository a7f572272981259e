// The brand table: one row per brand name, which drives the factories that the entry point registers and the
// classes that the managers make. Each brand gives its row from its own folder (brands/<brand>/), and
// brands/BrandTable.cpp lists the rows in the order the factories register.
//
//     const Kit::BrandRow& axisBrand() {
//         static const Kit::BrandRow row{
//             .name = "AXIS",
//             .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
//             .session = &Kit::sessionOf<CAXISMediaSession>, .ptz = Kit::ptzOf<CAXISPtzCtrl>, ...};
//         return row;
//     }
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "adapters/core/BaseMediaSession.h"
#include "base/ClosedBeforeDestruction.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/ISnapManager.h"
#include "xenolink/IVideoTalkPeer.h"
#include "xenolink/MediaTypes.h"

class CHttpClient;

namespace RPC::HttpRtsp::Kit {

// The interface factories a brand registers besides its client and live-stream factories, in their order
// of construction. Their class IDs: the brand ("AXIS"), or "<brand>.VideoTalkPeer" and
// "<brand>.MediaFileStream".
enum class Factory { ptz, config, event, snapshot, talk, userManager, recordedStream };

using SessionMaker = std::unique_ptr<CBaseMediaSession> (*)(CHttpClient&, int channel, Quelto::Media::VideoGroupMode,
                                                            Quelto::Media::StreamType);
using PtzMaker = std::unique_ptr<Quelto::Comm::IPtz> (*)(CHttpClient&);
using EventMaker = std::unique_ptr<Quelto::Manager::IEventManager> (*)(CHttpClient&);
using ConfigMaker = std::unique_ptr<Quelto::Manager::IConfigManager> (*)(CHttpClient&);
using MurrelMaker = std::unique_ptr<Quelto::Manager::IMurrel> (*)(CHttpClient&);
using SnapMaker = std::unique_ptr<Quelto::Snapshot::ISnapManager> (*)(CHttpClient&);
using TalkMaker = std::unique_ptr<Quelto::VideoTalk::IVideoTalkPeer> (*)(CHttpClient&);

// The makers that rows point to: .ptz = &Kit::ptzOf<CSonyPtzCtrl>.
template <class T>
std::unique_ptr<CBaseMediaSession> sessionOf(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                                             Quelto::Media::StreamType type) {
    return makeOwned<T>(http, channel, mode, type);
}
template <class Interface, class T>
std::unique_ptr<Interface> objectOf(CHttpClient& http) {
    return makeOwned<T>(http);
}
template <class T>
constexpr PtzMaker ptzOf = &objectOf<Quelto::Comm::IPtz, T>;
template <class T>
constexpr EventMaker eventsOf = &objectOf<Quelto::Manager::IEventManager, T>;
template <class T>
constexpr ConfigMaker configOf = &objectOf<Quelto::Manager::IConfigManager, T>;
template <class T>
constexpr MurrelMaker murrelOf = &objectOf<Quelto::Manager::IMurrel, T>;
template <class T>
constexpr SnapMaker snapshotsOf = &objectOf<Quelto::Snapshot::ISnapManager, T>;
template <class T>
constexpr TalkMaker talkOf = &objectOf<Quelto::VideoTalk::IVideoTalkPeer, T>;

struct BrandRow {
    const char* name = "";
    // False for a name that the managers know but no factory serves ("GE", "Vivotek").
    bool registered = true;
    std::vector<Factory> factories{};

    SessionMaker session = nullptr;
    PtzMaker ptz = nullptr;
    EventMaker events = nullptr;
    // The cameras push to port 8686: making the event handle starts the event server.
    bool pushesTo8686 = false;
    ConfigMaker config = nullptr;
    // A brand without a configuration class whose lack is not worth a log line.
    bool quietWithoutConfig = false;
    MurrelMaker murrel = nullptr;
    SnapMaker snapshots = nullptr;
    TalkMaker talk = nullptr;
};

// Every row, in the order the factories register.
const std::vector<const BrandRow*>& brandTable();
// The row of exactly that name (letter case and blanks count); null when there is none.
const BrandRow* findBrand(std::string_view name);

}  // namespace RPC::HttpRtsp::Kit
