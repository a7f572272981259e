// What each video codec of an RTSP stream keeps while its pictures are gathered: the payload restorer, whether
// the picture under way is whole, the parameter sets and picture size, and how a finished picture is typed.
// The frame assembler decides where pictures begin and end; the codec's depacketiser decides what goes into
// them and what becomes of one that lost packets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/media/FrameBuilder.h"
#include "platform/media/MediaTrack.h"
#include "platform/media/QlavFrame.h"
#include "platform/media/RtpDepacketiser.h"

namespace Quelto::Media {

class VideoDepacketiser {
public:
    // What becomes of a finished picture.
    enum class Verdict { whole, partial, dropped };

    // A finished picture as its frame head describes it.
    struct Picture {
        char type = 'P';  // 'I', 'P' or 'B'
        QlavVideoCodec codec = QlavVideoCodec::h264;
        int width = 0;
        int height = 0;
        // What goes in front of a key frame: the description's parameter sets where the stream left them out.
        std::array<std::span<const uint8_t>, 2> front{};
    };

    // The depacketiser of a track's codec; null for a codec that is not restored.
    static std::unique_ptr<VideoDepacketiser> make(const MediaTrack& track, size_t maxParameterSets);

    virtual ~VideoDepacketiser() = default;

    // Whether a payload can begin a picture.
    virtual bool opensPicture(std::span<const uint8_t> payload) const = 0;
    // Whether a marker on this payload can end a picture: not on one that holds only what goes in front of a
    // picture, as some servers mark a stream's first packet whatever it holds.
    virtual bool marksPicture(std::span<const uint8_t> /*payload*/) const { return true; }
    // Whether the bytes gathered hold a picture, not the headers in front of one alone.
    virtual bool holdsPicture(std::span<const uint8_t> frame) const = 0;
    // A picture begins with `payload`; `lossBefore` when packets were lost right before it.
    virtual void begin(std::span<const uint8_t> payload, bool lossBefore) = 0;
    // Appends one payload of the picture.
    virtual void push(std::span<const uint8_t> payload, FrameBuilder& frame) = 0;
    // Packets of the picture were lost before the next payload.
    virtual void lost(FrameBuilder& frame) = 0;
    // The picture ends, whatever ended it (its marker, the next picture, a pause or the stream's end): what is
    // still under way in it is torn.
    virtual void ended(FrameBuilder&) {}
    virtual Verdict verdict() const = 0;
    // Whether only the marker ends a picture, whatever the server's markers have shown (RFC 2435, 3): then
    // neither the stream's end nor a pause does.
    virtual bool endsOnlyAtMarker() const { return false; }
    // Whether a pause may end the picture held, which it may only have delayed.
    virtual bool mayEndOnPause() const { return true; }
    // A callable borrowed for one call, so that finishing a picture allocates nothing.
    class EmitAt {
    public:
        template <class Call>
        EmitAt(const Call& call)  // NOLINT(google-explicit-constructor): a lambda goes in as it is
            : m_call(&call), m_invoke([](const void* c, int64_t offset) { (*static_cast<const Call*>(c))(offset); }) {}
        void operator()(int64_t offset) const { m_invoke(m_call, offset); }

    private:
        const void* m_call;
        void (*m_invoke)(const void*, int64_t);
    };
    // Several pictures gathered under one time stamp go on one by one: `emit` gets each, gathered in `frame`
    // in turn, with its offset from that time in ticks of the RTP clock. False when the frame is one picture.
    virtual bool split(FrameBuilder&, uint32_t /*clockRate*/, int /*frameRate*/, const EmitAt&) { return false; }
    // Finishes the picture gathered in `frame`, types it and learns the picture size from its headers.
    virtual Picture finish(FrameBuilder& frame) = 0;
};

// RFC 6184. A picture that lost packets goes on with the NAL units that came whole.
class H264VideoDepacketiser final : public VideoDepacketiser {
public:
    explicit H264VideoDepacketiser(std::vector<uint8_t> parameterSets);

    bool opensPicture(std::span<const uint8_t> payload) const override { return H264Depacketiser::opensFrame(payload); }
    bool marksPicture(std::span<const uint8_t> payload) const override {
        return H264Depacketiser::mayEndAccessUnit(payload);
    }
    bool holdsPicture(std::span<const uint8_t> frame) const override { return h264HoldsSlice(frame); }
    void begin(std::span<const uint8_t> payload, bool lossBefore) override;
    void push(std::span<const uint8_t> payload, FrameBuilder& frame) override;
    void lost(FrameBuilder& frame) override;
    void ended(FrameBuilder& frame) override;
    Verdict verdict() const override { return m_damaged ? Verdict::partial : Verdict::whole; }
    bool mayEndOnPause() const override { return !m_units.inFragment(); }
    Picture finish(FrameBuilder& frame) override;

private:
    H264Depacketiser m_units;
    bool m_damaged = false;  // the picture lost a packet, or a unit that could not be whole
    std::vector<uint8_t> m_parameterSets;
    std::span<const uint8_t> m_sdpSps, m_sdpPps;  // each behind its start code, within m_parameterSets
    int m_width = 0;
    int m_height = 0;
};

// RFC 6416. A picture with a hole is dropped.
class Mpeg4VideoDepacketiser final : public VideoDepacketiser {
public:
    explicit Mpeg4VideoDepacketiser(std::vector<uint8_t> config);

    bool opensPicture(std::span<const uint8_t> payload) const override;
    // A payload that begins with a start code and holds no VOP carries headers alone.
    bool marksPicture(std::span<const uint8_t> payload) const override {
        return payload.size() < 3 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1 || mpeg4HoldsVop(payload);
    }
    bool holdsPicture(std::span<const uint8_t> frame) const override { return mpeg4HoldsVop(frame); }
    void begin(std::span<const uint8_t> payload, bool lossBefore) override;
    void push(std::span<const uint8_t> payload, FrameBuilder& frame) override;
    void lost(FrameBuilder&) override { m_damaged = true; }
    Verdict verdict() const override { return m_damaged ? Verdict::dropped : Verdict::whole; }
    bool split(FrameBuilder& frame, uint32_t clockRate, int frameRate, const EmitAt& emit) override;
    Picture finish(FrameBuilder& frame) override;

private:
    void learnVol(std::span<const uint8_t> bytes);

    bool m_damaged = false;
    std::vector<uint8_t> m_config;
    int m_width = 0;
    int m_height = 0;
    uint32_t m_vopTimeResolution = 0;  // of the last video object layer seen
    std::vector<uint8_t> m_scratch;    // the VOPs of one packet while they are taken apart
};

// RFC 2435. A picture with a hole is dropped; only its marker ends one.
class JpegVideoDepacketiser final : public VideoDepacketiser {
public:
    bool opensPicture(std::span<const uint8_t> payload) const override { return JpegDepacketiser::opensFrame(payload); }
    bool holdsPicture(std::span<const uint8_t>) const override { return true; }
    void begin(std::span<const uint8_t> payload, bool lossBefore) override;
    void push(std::span<const uint8_t> payload, FrameBuilder& frame) override;
    void lost(FrameBuilder&) override { m_damaged = true; }
    Verdict verdict() const override { return m_damaged ? Verdict::dropped : Verdict::whole; }
    bool endsOnlyAtMarker() const override { return true; }
    Picture finish(FrameBuilder& frame) override;

private:
    JpegDepacketiser m_scan;
    bool m_damaged = false;
};

}  // namespace Quelto::Media
