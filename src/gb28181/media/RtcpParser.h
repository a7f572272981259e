// RTCP as a GB/T 28181 live receiver speaks it (RFC 3550, 6.4-6.6): reading the compound packets a device
// sends, and writing the receiver report that keeps the device sending. Bytes in, values out: no socket.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace Quelto::Rivosvr {

enum RtcpPacketType : uint8_t { kRtcpSR = 200, kRtcpRR = 201, kRtcpSDES = 202, kRtcpBYE = 203 };
constexpr uint8_t kSdesCname = 1;

struct RtcpReportBlock {
    uint32_t ssrc = 0;
    uint8_t fractionLost = 0;
    uint32_t cumulativeLost = 0;  // 24 bits on the wire
    uint32_t highestSequence = 0;
    uint32_t jitter = 0;
    uint32_t lastSr = 0;
    uint32_t delaySinceLastSr = 0;
};

struct RtcpSenderReport {
    uint32_t ssrc = 0;
    uint32_t ntpHigh = 0;
    uint32_t ntpLow = 0;
    uint32_t rtpTimestamp = 0;
    uint32_t packetCount = 0;
    uint32_t octetCount = 0;
    std::vector<RtcpReportBlock> blocks;
};

struct RtcpReceiverReport {
    uint32_t ssrc = 0;  // the reporter
    std::vector<RtcpReportBlock> blocks;
};

struct RtcpSdesItem {
    uint8_t type = 0;
    std::string text;
};

struct RtcpSdesChunk {
    uint32_t ssrc = 0;
    std::vector<RtcpSdesItem> items;
};

struct RtcpBye {
    std::vector<uint32_t> ssrcs;
    std::string reason;
};

// One packet of a compound datagram: its header, and its fields once its field parser has run.
struct RtcpPacketRecord {
    uint8_t version = 0;
    bool padding = false;
    uint8_t count = 0;  // report or source count, 5 bits
    uint8_t type = 0;
    uint16_t length = 0;                        // in 32-bit words minus one, host order
    std::span<const uint8_t> body;              // the bytes behind the 4-byte header; cleared once parsed
    int (*parse)(RtcpPacketRecord&) = nullptr;  // null for types without fields of interest
    std::variant<std::monostate, RtcpSenderReport, RtcpReceiverReport, std::vector<RtcpSdesChunk>, RtcpBye> fields;
};

// The field parsers: 0, or -1 for a record without body or whose body ends before its count is read (what
// was read stays).
int parse_sr_pack(RtcpPacketRecord& record);
int parse_rr_pack(RtcpPacketRecord& record);
int parse_sdes_pack(RtcpPacketRecord& record);
int parse_bye_pack(RtcpPacketRecord& record);

class CRtcpParser {
public:
    static constexpr size_t kMaxPackets = 32;
    // RR with one block and SDES with the CNAME "Private".
    static constexpr size_t kReportSize = 52;

    // `sourceSsrc`: the sender the reports are about. The own SSRC is drawn at random.
    explicit CRtcpParser(uint32_t sourceSsrc);

    uint32_t sourceSsrc() const { return m_sourceSsrc; }
    uint32_t ownSsrc() const { return m_ownSsrc; }

    // Cuts a datagram into packet records (at most kMaxPackets). A packet whose header is not version 2
    // without padding, or whose length runs past the end, ends the reading; so does, in compound mode, a
    // first packet other than SR or RR, and a BYE. True when the whole datagram was read or at least one
    // record was made before the reading ended. The records keep their own copy of the bytes.
    bool ParseData(std::span<const uint8_t> data, bool compound);
    std::span<RtcpPacketRecord> GetPackets() { return {m_packets.data(), m_count}; }

    void AddSdesItem(const RtcpSdesItem& item);
    // Writes the compound receiver report about the source into `out`: an RR with one block (loss fields
    // from the loss record, which nothing fills, so zero) and an SDES with CNAME "Private" unless other
    // chunks were added. Its size, or 0 when `out` is too small.
    size_t BuildReport(std::span<uint8_t> out);

    // Forgets the records of the last datagram and the lists of the next report.
    void ClearPackets();
    void ClearReport();

private:
    uint32_t m_sourceSsrc;
    uint32_t m_ownSsrc;
    std::vector<uint8_t> m_data;  // what the records' bodies point into
    std::array<RtcpPacketRecord, kMaxPackets> m_packets{};
    size_t m_count = 0;
    RtcpReportBlock m_loss;  // fraction lost, cumulative lost, highest sequence
    std::vector<RtcpReportBlock> m_blocks;
    std::vector<RtcpSdesChunk> m_chunks;
};

}  // namespace Quelto::Rivosvr
