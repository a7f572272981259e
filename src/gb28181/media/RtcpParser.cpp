#include "gb28181/media/RtcpParser.h"

#include <algorithm>

#include "base/Log.h"
#include "platform/runtime/ByteOrder.h"
#include "platform/runtime/Random.h"

namespace Quelto::Rivosvr {

namespace {

using Utils::be16;
using Utils::be32;

constexpr size_t kHeaderSize = 4;
constexpr size_t kBlockSize = 24;
constexpr char kCname[] = "Private";

void put32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

void put16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

// Reads `count` report blocks from `at`; false when the body ends first (the blocks read stay).
bool readBlocks(std::span<const uint8_t> body, size_t at, unsigned count, std::vector<RtcpReportBlock>& blocks) {
    for (unsigned i = 0; i < count; ++i, at += kBlockSize) {
        if (at + kBlockSize > body.size())
            return false;
        const uint8_t* p = &body[at];
        blocks.push_back({.ssrc = be32(p),
                          .fractionLost = p[4],
                          .cumulativeLost = uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7],
                          .highestSequence = be32(p + 8),
                          .jitter = be32(p + 12),
                          .lastSr = be32(p + 16),
                          .delaySinceLastSr = be32(p + 20)});
    }
    return true;
}

}  // namespace

int parse_sr_pack(RtcpPacketRecord& record) {
    XL_LOG(RPC::kLogDebug, "parse_sr_pack\n");
    const auto body = record.body;
    if (body.size() < 24)
        return -1;
    RtcpSenderReport report{.ssrc = be32(&body[0]),
                            .ntpHigh = be32(&body[4]),
                            .ntpLow = be32(&body[8]),
                            .rtpTimestamp = be32(&body[12]),
                            .packetCount = be32(&body[16]),
                            .octetCount = be32(&body[20]),
                            .blocks = {}};
    const bool whole = readBlocks(body, 24, record.count, report.blocks);
    record.fields = std::move(report);
    record.body = {};
    return whole ? 0 : -1;
}

int parse_rr_pack(RtcpPacketRecord& record) {
    XL_LOG(RPC::kLogDebug, "parse_rr_pack\n");
    const auto body = record.body;
    if (body.size() < 4)
        return -1;
    RtcpReceiverReport report{.ssrc = be32(&body[0]), .blocks = {}};
    const bool whole = readBlocks(body, 4, record.count, report.blocks);
    record.fields = std::move(report);
    record.body = {};
    return whole ? 0 : -1;
}

int parse_sdes_pack(RtcpPacketRecord& record) {
    XL_LOG(RPC::kLogDebug, "parse_sdes_pack\n");
    const auto body = record.body;
    if (body.empty())
        return -1;
    std::vector<RtcpSdesChunk> chunks;
    size_t at = 0;
    for (unsigned n = 0; n < record.count && at + 4 <= body.size(); ++n) {
        const size_t chunkStart = at;
        RtcpSdesChunk chunk{.ssrc = be32(&body[at]), .items = {}};
        at += 4;
        // Items until END (type 0) or the end of the packet; a truncated item ends the packet.
        while (at < body.size() && body[at] != 0) {
            if (at + 2 > body.size() || at + 2 + body[at + 1] > body.size()) {
                at = body.size();
                break;
            }
            const uint8_t length = body[at + 1];
            chunk.items.push_back(
                {.type = body[at], .text = std::string(reinterpret_cast<const char*>(&body[at + 2]), length)});
            at += 2 + size_t{length};
        }
        chunks.push_back(std::move(chunk));
        // The next chunk starts behind END, on a 32-bit boundary from this chunk's start.
        const size_t used = at + 1 - chunkStart;
        at = chunkStart + (used + 3) / 4 * 4;
    }
    record.fields = std::move(chunks);
    record.body = {};
    return 0;
}

int parse_bye_pack(RtcpPacketRecord& record) {
    XL_LOG(RPC::kLogDebug, "parse_bye_pack\n");
    RtcpBye bye;
    const auto body = record.body;
    if (record.count > 0) {
        size_t at = 0;
        for (unsigned n = 0; n < record.count && at + 4 <= body.size(); ++n, at += 4)
            bye.ssrcs.push_back(be32(&body[at]));
        if (at < body.size()) {
            const uint8_t length = body[at];
            if (length < 255 && at + 1 + length <= body.size())
                bye.reason.assign(reinterpret_cast<const char*>(&body[at + 1]), length);
        }
    }
    record.fields = std::move(bye);
    record.body = {};
    return 0;
}

CRtcpParser::CRtcpParser(uint32_t sourceSsrc) : m_sourceSsrc(sourceSsrc), m_ownSsrc(0) {
    uint8_t random[2] = {};
    Utils::randomBytes(random);
    m_ownSsrc = (uint32_t{random[0]} << 8 | random[1]) & 0x7FFF;
}

void CRtcpParser::ClearPackets() {
    for (size_t i = 0; i < m_count; ++i)
        m_packets[i] = RtcpPacketRecord{};
    m_count = 0;
    m_blocks.clear();
    m_chunks.clear();
}

void CRtcpParser::ClearReport() {
    m_loss = RtcpReportBlock{};
    m_blocks.clear();
    m_chunks.clear();
}

bool CRtcpParser::ParseData(std::span<const uint8_t> datagram, bool compound) {
    ClearPackets();
    if (datagram.data() == nullptr)
        return false;
    m_data.assign(datagram.begin(), datagram.end());
    const std::span<const uint8_t> data(m_data);
    size_t at = 0;
    while (at < data.size()) {
        if (m_count == kMaxPackets) {
            XL_LOG(RPC::kLogWarning, "compound packet is beyond max number:%d! \n", static_cast<int>(kMaxPackets));
            return true;
        }
        const size_t remaining = data.size() - at;
        const uint8_t* p = &data[at];
        if (remaining < kHeaderSize || (p[0] >> 6) != 2 || (p[0] & 0x20) != 0 || p[1] < kRtcpSR) {
            XL_LOG(RPC::kLogInfo, "invalid rtcp packet, checkout rtcp header failed! \n");
            return m_count > 0;
        }
        if (compound && m_count == 0 && p[1] != kRtcpSR && p[1] != kRtcpRR) {
            XL_LOG(RPC::kLogWarning, "invalid compound rule!\n");
            return m_count > 0;
        }
        const size_t size = size_t{be16(p + 2)} * 4 + 4;
        if (size > remaining) {
            XL_LOG(RPC::kLogWarning, "rtcp packet length error, expect:%u, actual:%u!\n", static_cast<unsigned>(size),
                   static_cast<unsigned>(remaining));
            return m_count > 0;
        }
        RtcpPacketRecord& record = m_packets[m_count++];
        record.version = static_cast<uint8_t>(p[0] >> 6);
        record.padding = false;
        record.count = static_cast<uint8_t>(p[0] & 0x1F);
        record.type = p[1];
        record.length = be16(p + 2);
        record.body = data.subspan(at + kHeaderSize, size - kHeaderSize);
        switch (record.type) {
            case kRtcpSR:
                record.parse = parse_sr_pack;
                break;
            case kRtcpRR:
                record.parse = parse_rr_pack;
                break;
            case kRtcpSDES:
                record.parse = parse_sdes_pack;
                break;
            case kRtcpBYE:
                record.parse = parse_bye_pack;
                break;
            default:
                record.parse = nullptr;
                break;
        }
        at += size;
        if (compound && record.type == kRtcpBYE)
            return true;
    }
    return true;
}

void CRtcpParser::AddSdesItem(const RtcpSdesItem& item) {
    if (m_chunks.empty())
        m_chunks.push_back({.ssrc = m_ownSsrc, .items = {}});
    m_chunks.front().items.push_back(item);
}

size_t CRtcpParser::BuildReport(std::span<uint8_t> out) {
    if (out.data() == nullptr || out.size() < 4)
        return 0;
    if (m_blocks.empty())
        m_blocks.push_back({.ssrc = m_sourceSsrc});
    for (auto& block : m_blocks) {
        block.fractionLost = m_loss.fractionLost;
        block.cumulativeLost = m_loss.cumulativeLost;
        block.highestSequence = m_loss.highestSequence;
        block.jitter = block.lastSr = block.delaySinceLastSr = 0;
    }

    // RR: header, own SSRC, the blocks.
    const size_t rrSize = 8 + kBlockSize * m_blocks.size();
    if (m_blocks.size() > 31 || rrSize > out.size())
        return 0;
    uint8_t* p = out.data();
    p[0] = static_cast<uint8_t>(0x80 | m_blocks.size());
    p[1] = kRtcpRR;
    put16(p + 2, static_cast<uint16_t>(rrSize / 4 - 1));
    put32(p + 4, m_ownSsrc);
    size_t at = 8;
    for (const auto& block : m_blocks) {
        put32(p + at, block.ssrc);
        p[at + 4] = block.fractionLost;
        p[at + 5] = static_cast<uint8_t>(block.cumulativeLost >> 16);
        p[at + 6] = static_cast<uint8_t>(block.cumulativeLost >> 8);
        p[at + 7] = static_cast<uint8_t>(block.cumulativeLost);
        put32(p + at + 8, block.highestSequence);
        put32(p + at + 12, block.jitter);
        put32(p + at + 16, block.lastSr);
        put32(p + at + 20, block.delaySinceLastSr);
        at += kBlockSize;
    }

    // SDES behind it: each chunk with the own SSRC, its items, END, padded to 32 bits.
    if (m_chunks.empty())
        AddSdesItem({.type = kSdesCname, .text = kCname});
    size_t sdesSize = 4;
    for (const auto& chunk : m_chunks) {
        size_t chunkSize = 4 + 1;
        for (const auto& item : chunk.items)
            chunkSize += 2 + std::min<size_t>(item.text.size(), 255);
        sdesSize += (chunkSize + 3) / 4 * 4;
    }
    if (m_chunks.size() > 31 || rrSize + sdesSize > out.size())
        return 0;
    uint8_t* s = p + rrSize;
    std::fill(s, s + sdesSize, uint8_t{0});
    s[0] = static_cast<uint8_t>(0x80 | m_chunks.size());
    s[1] = kRtcpSDES;
    put16(s + 2, static_cast<uint16_t>(sdesSize / 4 - 1));
    at = 4;
    for (const auto& chunk : m_chunks) {
        const size_t chunkStart = at;
        put32(s + at, m_ownSsrc);
        at += 4;
        for (const auto& item : chunk.items) {
            const size_t length = std::min<size_t>(item.text.size(), 255);
            s[at] = item.type;
            s[at + 1] = static_cast<uint8_t>(length);
            std::copy_n(item.text.data(), length, s + at + 2);
            at += 2 + length;
        }
        at += 1;  // END, already 0
        at = chunkStart + (at - chunkStart + 3) / 4 * 4;
    }
    return rrSize + sdesSize;
}

}  // namespace Quelto::Rivosvr
