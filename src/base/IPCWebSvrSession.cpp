#include "base/IPCWebSvrSession.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "base/IPCWebSvr.h"

using Quelto::Webtrel::HttpParseStatus;

namespace Quelto::IPCWebSvr {

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

CIPCWebSvrSession::CIPCWebSvrSession(Tramnet::CSockStream&& stream, const Tramnet::CSockAddrIPv4& peer)
    : m_stream(std::move(stream)), m_peer(peer) {}

CIPCWebSvrSession::~CIPCWebSvrSession() = default;

void CIPCWebSvrSession::start() {
    m_sender = Tramnet::CStreamSender::Create();
    m_sender->WaitException();
    if (m_sender->Attach(*this, m_stream) != 0 || RegisterSock(m_stream.GetHandle(), kEventRead, kIdleUs) != 0)
        closeOnce();
}

int CIPCWebSvrSession::handle_input(int) {
    const int count = m_stream.Recv(m_buffer.data(), m_buffer.size() - 1);
    if (count == 0)
        return 0;
    if (count < 0) {
        // A camera that ends its side once the request is out still gets the reply being sent.
        if (errno == 0 && m_answering)
            return 0;
        // 0 is an orderly close; a reset is what cameras do once they have their reply.
        if (errno != 0 && errno != ECONNRESET) {
            const std::string reason = std::error_code(errno, std::generic_category()).message();
            detail::report(__FILE__, __LINE__, "recv error %s\n", reason.c_str());
        }
        closeOnce();
        return -1;
    }
    if (m_answering)
        return 0;
    switch (m_request.take(std::string_view(m_buffer.data(), static_cast<size_t>(count)))) {
        case HttpParseStatus::needMore:
            return 0;
        case HttpParseStatus::complete:
            process();
            return 0;
        case HttpParseStatus::error:
            break;
    }
    detail::report(__FILE__, __LINE__, "Http parser error, status:%d \n", static_cast<int>(HttpParseStatus::error));
    closeOnce();
    return -1;
}

int CIPCWebSvrSession::handle_input_timeout(int) {
    detail::report(__FILE__, __LINE__, "CIPCWebSvrSession::handle_input_timeout \n");
    closeOnce();
    return -1;
}

int CIPCWebSvrSession::handle_message(long id, long message, long) {
    if (m_sender != nullptr && id == m_sender->GetID() &&
        (message == Tramnet::CStreamSender::kReportDrained || message == Tramnet::CStreamSender::kReportFailed))
        closeOnce();
    return 0;
}

void CIPCWebSvrSession::process() {
    const char* method = m_request.GetReqMethod();
    if (method == nullptr || (!sameLetters(method, "GET") && !sameLetters(method, "POST"))) {
        if (method != nullptr)
            detail::report(__FILE__, __LINE__, "Unknow Method:%s\n", method);
        detail::report(__FILE__, __LINE__, "invalid request\n");
        closeOnce();
        return;
    }
    m_handler.setPeer(m_peer);
    const std::string response = m_handler.ProcessReq(m_request);
    if (m_request.headMadeUp()) {
        closeOnce();  // a bare document pushed without a head expects no answer
        return;
    }
    sendResponse(response);
}

void CIPCWebSvrSession::sendResponse(const std::string& response) {
    if (response.empty()) {
        closeOnce();
        return;
    }
    m_answering = true;
    constexpr size_t kUnit = Tramnet::CStreamSender::kBufferUnit;
    if (m_sender->GetBufferSize() * kUnit < response.size() &&
        m_sender->SetBufferSize(static_cast<unsigned>(response.size() / kUnit + 1)) != 0) {
        closeOnce();
        return;
    }
    if (m_sender->Put(response.data(), response.size()) != 0) {
        detail::report(__FILE__, __LINE__, "m_sender->Put failed, should not happend. response_len:%zu \n",
                       response.size());
        closeOnce();
        return;
    }
    m_sender->WaitBufferSize();  // the drained report closes the session
}

void CIPCWebSvrSession::closeOnce() {
    if (m_closed)
        return;
    m_closed = true;
    if (m_sender != nullptr) {
        m_sender->Detach();
        m_sender->Clear();
        m_sender.reset();
    }
    RemoveSock(m_stream.GetHandle());
    Close();
}

}  // namespace Quelto::IPCWebSvr
