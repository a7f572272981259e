// Deleting a client-owned stream source, through the host's interface as its client does, ends its feed before
// any of its members go, although the source itself names only how its feed ends.
#include "base/ClientOwnedStreamSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/FanOut.h"
#include "base/LiveStreamSource.h"
#include "support/RuntimeLogCapture.h"
#include "support/TestSupport.h"
#include "xenolink/ComponentVersion.h"

namespace {

using Quelto::Stream::CMediaFrame;
using Quelto::Stream::IStreamSource;

// A device that delivers frames on a thread of its own as fast as it can, from members declared after the
// fan-out: its destructor would reach them only once they are gone.
class CFloodingSource final : public RPC::CLiveStreamSource {
public:
    explicit CFloodingSource(std::atomic<int>& openAsMembersGo) : m_witness{*this, openAsMembersGo} {}

    Quelto::Bascor::CVersion getVersion() override {
        return Quelto::Component::makeVersion("CFloodingSource", Quelto::Component::Versions::kProtocol);
    }
    bool start(const FrameProc& proc) override { return RPC::startAnswer(m_frames.start(proc)); }
    bool stop(const FrameProc& proc) override { return m_frames.stop(proc) >= 0; }

private:
    void closeBeforeDestruction() override { m_frames.close(); }
    bool open() {
        m_flooding = true;
        m_device = std::thread([this] {
            while (m_flooding)
                m_frames(CMediaFrame(188));
        });
        return true;
    }
    bool close() {
        m_flooding = false;
        m_device.join();
        return true;
    }

    struct Witness {
        const CFloodingSource& source;
        std::atomic<int>& open;
        ~Witness() { open = source.m_frames.isOpen() ? 1 : 0; }
    };

    RPC::TFanOut<const CMediaFrame&> m_frames{{.open = [this] { return open(); }, .close = [this] { return close(); }}};
    std::atomic<bool> m_flooding{false};
    std::thread m_device;
    Witness m_witness;

    XL_CLOSED_BY_DELETE(CFloodingSource) = default;
};

struct Host {
    std::atomic<int> frames{0};
    void onFrame(const CMediaFrame&) { ++frames; }
    IStreamSource::FrameProc proc() { return IStreamSource::FrameProc(&Host::onFrame, this); }
};

TEST(ClientOwnedStreamSource, DeletingASourceWhileItsDeviceDeliversEndsTheFeedBeforeItsMembersGo) {
    std::atomic<int> openAsMembersGo{-1};
    std::unique_ptr<IStreamSource> source = RPC::makeClosed<CFloodingSource>(openAsMembersGo);
    Host host;
    ASSERT_TRUE(source->start(host.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return host.frames > 0; }));
    source.reset();  // attached, with a frame on its way
    EXPECT_EQ(openAsMembersGo, 0) << "the feed still ran while the source's members went";
}

// A source whose first open cannot get its memory, as a session's allocation fails in a recorder that runs
// under an address-space limit; its later opens succeed.
class CStarvedSource final : public RPC::CLiveStreamSource {
public:
    Quelto::Bascor::CVersion getVersion() override {
        return Quelto::Component::makeVersion("CStarvedSource", Quelto::Component::Versions::kProtocol);
    }
    bool start(const FrameProc& proc) override { return RPC::startAnswer(m_frames.start(proc)); }
    bool stop(const FrameProc& proc) override { return m_frames.stop(proc) >= 0; }

private:
    void closeBeforeDestruction() override { m_frames.close(); }
    bool open() {
        if (m_opens++ == 0)
            throw std::bad_alloc();
        return true;
    }

    RPC::TFanOut<const CMediaFrame&> m_frames{
        {.entry = "CStarvedSource::start", .open = [this] { return open(); }, .close = [] { return true; }}};
    int m_opens = 0;

    XL_CLOSED_BY_DELETE(CStarvedSource) = default;
};

TEST(ClientOwnedStreamSource, AStartThatCannotGetItsMemoryAnswersFalseAndSaysWhy) {
    const xltest::RuntimeLogCapture log;
    std::unique_ptr<IStreamSource> source = RPC::makeClosed<CStarvedSource>();
    Host host;
    EXPECT_FALSE(source->start(host.proc()));
    // Nothing stays attached or half open: the next start opens the stream.
    EXPECT_TRUE(source->start(host.proc()));
    source.reset();
    const std::vector<std::string> warnings = log.messages(4);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "CStarvedSource::start failed: out of memory\n");
}

}  // namespace
