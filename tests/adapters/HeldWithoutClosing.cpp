// One way of holding a stream source, chosen by HOLD_<way>, compiled on its own (see CMakeLists.txt). Every way
// but the closing delete would destroy the source without closing its feed first, while the device may still
// deliver into it, and must not build.
#include <list>
#include <memory>
#include <optional>

#include "adapters/core/HttpRtspStreamSource.h"
#include "base/HttpClient.h"
#include "base/LiveStreamSource.h"

namespace {

using RPC::HttpRtsp::CHttpRtspIStreamSource;

// A source that leaves its destructor open to everyone.
class COpenSource final : public RPC::CLiveStreamSource {
public:
    Quelto::Bascor::CVersion getVersion() override { return {}; }
    bool start(const FrameProc&) override { return false; }
    bool stop(const FrameProc&) override { return false; }

private:
    void closeBeforeDestruction() override {}
};

[[maybe_unused]] void hold([[maybe_unused]] CHttpClient& http) {
#if defined(HOLD_CLOSING)
    // As the stream manager holds it, and as a host does through its interface.
    const auto owned = RPC::makeClosed<CHttpRtspIStreamSource>("Arecont", http, 0, Quelto::Media::kStreamMain, "");
    const std::unique_ptr<Quelto::Stream::IStreamSource> hosted =
        RPC::makeClosed<CHttpRtspIStreamSource>("Arecont", http, 0, Quelto::Media::kStreamMain, "");
    const std::shared_ptr<CHttpRtspIStreamSource> shared =
        RPC::makeClosed<CHttpRtspIStreamSource>("Arecont", http, 0, Quelto::Media::kStreamMain, "");
#elif defined(HOLD_STACK)
    CHttpRtspIStreamSource source("Arecont", http, 0, Quelto::Media::kStreamMain, "");
#elif defined(HOLD_MAKE_SHARED)
    const auto source = std::make_shared<CHttpRtspIStreamSource>("Arecont", http, 0, Quelto::Media::kStreamMain, "");
#elif defined(HOLD_OPTIONAL)
    std::optional<CHttpRtspIStreamSource> source;
    source.emplace("Arecont", http, 0, Quelto::Media::kStreamMain, "");
#elif defined(HOLD_CONTAINER)
    // A list, since it never moves what it holds.
    std::list<CHttpRtspIStreamSource> sources;
    sources.emplace_back("Arecont", http, 0, Quelto::Media::kStreamMain, "");
#elif defined(HOLD_CUSTOM_DELETER)
    const auto destroy = [](CHttpRtspIStreamSource* source) {
        source->~CHttpRtspIStreamSource();
        ::operator delete(source);
    };
    const std::unique_ptr<CHttpRtspIStreamSource, decltype(destroy)> source(
        new CHttpRtspIStreamSource("Arecont", http, 0, Quelto::Media::kStreamMain, ""), destroy);
#elif defined(HOLD_OPEN_DESTRUCTOR)
    const auto source = RPC::makeClosed<COpenSource>();
#endif
}

}  // namespace
