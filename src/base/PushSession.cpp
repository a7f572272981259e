#include "base/PushSession.h"

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/runtime/Clock.h"

using Quelto::Tramnet::CSockAddrIPv4;
using Quelto::Tramnet::CSockStream;
using Quelto::Tramnet::CStreamSender;
using Quelto::Webtrel::HttpParseStatus;

namespace RPC {

namespace {

constexpr uint64_t kLimitReportUs = 60'000'000;

uint64_t nowUs() { return Quelto::Bascor::Detail::monotonicMicroseconds(); }

uint64_t microseconds(std::chrono::milliseconds duration) { return static_cast<uint64_t>(duration.count()) * 1000; }

}  // namespace

CPushAdmission::Verdict CPushAdmission::admit(long handler, uint32_t address) {
    std::lock_guard lock(m_mutex);
    bool closedOther = false;
    if (m_perAddress[address] >= m_limits.connectionsPerAddress) {
        if (!evictOldestIdle(&address))
            return Verdict::refused;
        closedOther = true;
    }
    if (m_entries.size() >= m_limits.connections) {
        if (!evictOldestIdle(nullptr))
            return Verdict::refused;
        closedOther = true;
    }
    const uint64_t key = m_next++;
    m_entries.emplace(key, std::pair{handler, Entry{address}});
    m_order[handler] = key;
    ++m_perAddress[address];
    return closedOther ? Verdict::admittedClosingOther : Verdict::admitted;
}

bool CPushAdmission::evictOldestIdle(const uint32_t* address) {
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        const auto& [handler, state] = entry->second;
        if (state.idle && (address == nullptr || state.address == *address)) {
            Quelto::Tramnet::CNetHandler::PostMessage(handler, kEvictMessage);
            erase(entry);
            return true;
        }
    }
    return false;
}

void CPushAdmission::erase(Entries::iterator entry) {
    const auto& [handler, state] = entry->second;
    m_order.erase(handler);
    if (--m_perAddress[state.address] == 0)
        m_perAddress.erase(state.address);
    m_entries.erase(entry);
}

void CPushAdmission::answering(long handler) {
    std::lock_guard lock(m_mutex);
    if (const auto found = m_order.find(handler); found != m_order.end())
        m_entries.at(found->second).second.idle = false;
}

void CPushAdmission::release(long handler) {
    std::lock_guard lock(m_mutex);
    if (const auto found = m_order.find(handler); found != m_order.end())
        erase(m_entries.find(found->second));
}

std::size_t CPushAdmission::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

bool CPushAdmission::limitReportDue() {
    std::lock_guard lock(m_mutex);
    const uint64_t now = nowUs();
    if (m_reported && now - m_lastReportUs < kLimitReportUs)
        return false;
    m_reported = true;
    m_lastReportUs = now;
    return true;
}

CPushSession::CPushSession(CSockStream&& stream, const CSockAddrIPv4& peer, const CHttpParser::Dialect& dialect,
                           std::shared_ptr<CPushAdmission> admission)
    : m_stream(std::move(stream)), m_peer(peer), m_request(dialect), m_admission(std::move(admission)) {}

CPushSession::~CPushSession() { m_admission->release(GetID()); }

void CPushSession::start(Quelto::Tramnet::THandlerPtr<CPushSession> session) {
    // Let go unclosed: how a connection ends is the session's own.
    session.release()->admit();
}

void CPushSession::admit() {
    const auto verdict = m_admission->admit(GetID(), m_peer.GetIp());
    if (verdict == CPushAdmission::Verdict::refused) {
        if (m_admission->limitReportDue())
            report(Ending::refused, 0);
        closeOnce();
        return;
    }
    if (verdict == CPushAdmission::Verdict::admittedClosingOther && m_admission->limitReportDue())
        report(Ending::evicted, 0);
    m_deadlineUs = nowUs() + microseconds(m_admission->limits().request);
    m_sender = CStreamSender::Create();
    m_sender->WaitException();
    if (m_sender->Attach(*this, m_stream) != 0 || !watch())
        closeOnce();
}

bool CPushSession::watch() {
    const uint64_t now = nowUs();
    const uint64_t left = m_deadlineUs > now ? m_deadlineUs - now : 1;
    const uint64_t silence = microseconds(m_admission->limits().silence);
    return RegisterSock(m_stream.GetHandle(), kEventRead, std::min(left, silence)) == 0;
}

int CPushSession::handle_input(int) {
    // Every session of a loop reads into the same room: what a request holds is the parser's alone.
    thread_local std::array<char, 32768> buffer;
    const int count = m_stream.Recv(buffer.data(), buffer.size());
    if (count == 0)
        return 0;
    if (count < 0) {
        const int error = errno;
        // A camera that ends its side once the request is out still gets the reply being sent.
        if (m_answering && error == 0)
            return 0;
        if (error == 0 && answersUnendedRequest() && m_request.end(true)) {
            respond();
            return 0;
        }
        // A reset is what cameras do once they have their reply.
        if (error != 0 && error != ECONNRESET)
            report(Ending::readFailed, error);
        closeOnce();
        return -1;
    }
    if (m_answering)
        return 0;
    if (nowUs() >= m_deadlineUs) {
        report(Ending::deadline, 0);
        closeOnce();
        return -1;
    }
    switch (m_request.take(std::string_view(buffer.data(), static_cast<size_t>(count)))) {
        case HttpParseStatus::needMore:
            if (!watch())
                closeOnce();
            return 0;
        case HttpParseStatus::complete:
            respond();
            return 0;
        case HttpParseStatus::error:
            break;
    }
    report(Ending::malformed, 0);
    closeOnce();
    return -1;
}

int CPushSession::handle_input_timeout(int) {
    if (!m_answering) {
        if (nowUs() >= m_deadlineUs) {
            report(Ending::deadline, 0);
        } else {
            report(Ending::silent, 0);
            if (answersUnendedRequest() && m_request.end(false)) {
                respond();
                return 0;
            }
        }
    }
    closeOnce();
    return -1;
}

int CPushSession::handle_message(long id, long message, long) {
    const bool evicted = id == 0 && message == CPushAdmission::kEvictMessage;
    const bool replied = m_sender != nullptr && id == m_sender->GetID() &&
                         (message == CStreamSender::kReportDrained || message == CStreamSender::kReportFailed);
    if (evicted || replied)
        closeOnce();
    return 0;
}

void CPushSession::respond() {
    m_answering = true;
    m_admission->answering(GetID());
    // The reply has the time of one silence to go out, however late the request came.
    if (RegisterSock(m_stream.GetHandle(), kEventRead, microseconds(m_admission->limits().silence)) != 0) {
        closeOnce();
        return;
    }
    send(answer(m_request));
}

void CPushSession::send(const std::string& reply) {
    if (m_closed)
        return;
    if (reply.empty()) {
        closeOnce();
        return;
    }
    constexpr size_t kUnit = CStreamSender::kBufferUnit;
    if (m_sender->GetBufferSize() * kUnit < reply.size() &&
        m_sender->SetBufferSize(static_cast<unsigned>(reply.size() / kUnit + 1)) != 0) {
        closeOnce();
        return;
    }
    if (m_sender->Put(reply.data(), reply.size()) != 0) {
        closeOnce();
        return;
    }
    m_sender->WaitBufferSize();  // the drained report closes the session
}

void CPushSession::closeOnce() {
    if (m_closed)
        return;
    m_closed = true;
    m_admission->release(GetID());
    if (m_sender != nullptr) {
        m_sender->Detach();
        m_sender->Clear();
        m_sender.reset();
    }
    RemoveSock(m_stream.GetHandle());
    Close();
}

CPushListener::CPushListener(const PushLimits& limits) : m_admission(std::make_shared<CPushAdmission>(limits)) {}

CPushListener::~CPushListener() = default;

int CPushListener::open(const CSockAddrIPv4& address, int backlog) {
    if (m_acceptor.Open(address, backlog) != 0)
        return errno != 0 ? errno : EINVAL;
    if (RegisterSock(m_acceptor.GetHandle(), kEventRead) != 0)
        return errno != 0 ? errno : EBADF;
    return 0;
}

void CPushListener::Close() {
    if (m_acceptor.IsOpen())
        RemoveSock(m_acceptor.GetHandle());
    CNetHandler::Close();
}

int CPushListener::handle_input(int) {
    CSockStream stream;
    CSockAddrIPv4 peer;
    if (m_acceptor.Accept(stream, &peer) != 0)
        return 0;  // another loop's wake-up, or a peer that left before it was taken
    CPushSession::start(createSession(std::move(stream), peer, m_admission));
    return 0;
}

}  // namespace RPC
