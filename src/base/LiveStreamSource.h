// A live source: it does not pause, resume, seek, step or change speed, and tells neither time nor speed. Each of
// those answers false and leaves the last error alone.
#pragma once

#include "base/ClientOwnedStreamSource.h"

namespace RPC {

class CLiveStreamSource : public CClientOwnedStreamSource {
public:
    bool pause() override { return false; }
    bool resume() override { return false; }
    bool setSpeed(float) override { return false; }
    bool seek(int, Quelto::Bascor::CFile::SeekPosition) override { return false; }
    bool seekByTime(const Quelto::Bascor::CTime&) override { return false; }
    bool stepFrame(int, bool) override { return false; }
    bool getTime(Quelto::Bascor::CTime&) override { return false; }
    bool getSpeed(float&) override { return false; }

    XL_CLOSED_BY_DELETE(CLiveStreamSource) = default;
};

}  // namespace RPC
